#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/http.h"
#include "testsupport/raw_server.h"

namespace net {
namespace {

using ::testing::HasSubstr;

// What the server saw of one request.
struct Seen {
  std::string method, target, body;
  httplib::Headers headers;
  bool chunked = false;
};

const std::string& Megabyte() {
  static const std::string mb = [] {
    std::string s(1000000, '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>(i * 13);
    return s;
  }();
  return mb;
}

class HTTPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Init());
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      seen_.push_back({req.method, req.target, req.body, req.headers, req.has_header("Transfer-Encoding")});
      res.set_header("X-Echo", "1");
      res.set_header("x-echo", "2");
      res.set_content("got " + req.method, "text/plain");
    };
    for (const char* p : {R"(/echo.*)", R"(/a/.*)"}) {
      srv_.Get(p, record);
      srv_.Post(p, record);
      srv_.Put(p, record);
      srv_.Delete(p, record);
    }
    srv_.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(base_ + "/echo/landed", 302);
    });
    srv_.Get("/redirect-ftp",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x", 302); });
    srv_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'x'), "text/plain");
    });
    // A megabyte with its length announced, and the same without (chunked, in 10 KB pieces).
    srv_.Get("/mb", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(Megabyte(), "application/octet-stream");
    });
    for (size_t n : {1, 3}) {
      srv_.Get(n == 1 ? "/mb-chunked" : "/3mb-chunked", [n](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [n](size_t offset, httplib::DataSink& sink) {
          const std::string& mb = Megabyte();
          if (offset >= n * mb.size()) {
            sink.done();
            return true;
          }
          size_t at = offset % mb.size();
          return sink.write(mb.data() + at, std::min<size_t>(10000, mb.size() - at));
        });
      });
    }
    // One request per connection, so stop() need not wait out a kept-alive connection.
    srv_.set_keep_alive_max_count(1);
    port_ = srv_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    // stop() before the loop runs would be lost.
    while (!srv_.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    srv_.stop();
    if (thread_.joinable()) thread_.join();
  }
  Seen Last() {
    std::lock_guard lock(mu_);
    return seen_.empty() ? Seen{} : seen_.back();
  }

  httplib::Server srv_;
  int port_ = 0;
  std::string base_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

TEST_F(HTTPTest, SendsMethodPathHeadersAndBody) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
  } cases[] = {{"GET", std::nullopt}, {"DELETE", std::nullopt}, {"POST", "{\"a\":1}"}, {"PUT", "\x01\x02 raw"}};
  Client client;
  for (const auto& c : cases) {
    Request req;
    req.method = c.method;
    req.url = base_ + "/echo/a%2Fb/./../x?q=1";
    req.headers.Set("Authorization", "Bearer t");
    req.headers.Set("Content-Type", c.body ? "application/json" : "");
    req.body = c.body;
    auto resp = client.Do(req);
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status_code, 200);
    EXPECT_EQ(resp->status, "200 OK");
    EXPECT_EQ(resp->body, std::string("got ") + c.method);
    EXPECT_EQ(resp->headers.Values("X-ECHO"), (std::vector<std::string>{"1", "2"}));

    Seen s = Last();
    EXPECT_EQ(s.method, c.method);
    // Sent as built: the dot segments and the encoded slash stay.
    EXPECT_EQ(s.target, "/echo/a%2Fb/./../x?q=1");
    EXPECT_EQ(s.body, c.body.value_or(""));
    EXPECT_FALSE(s.chunked);
    // httplib drops fields with empty values; RawServer checks the empty Content-Type.
    if (c.body) {
      EXPECT_EQ(s.headers.find("Content-Type")->second, "application/json");
    }
    EXPECT_EQ(s.headers.find("Authorization")->second, "Bearer t");
    EXPECT_EQ(s.headers.count("Expect"), 0u);
    if (c.body) {
      EXPECT_EQ(s.headers.find("Content-Length")->second, std::to_string(c.body->size()));
    }
  }
}

TEST_F(HTTPTest, BodyWithoutContentTypeGetsNone) {
  Request req{.method = "PUT", .url = base_ + "/echo", .body = "data"};
  ASSERT_TRUE(Client().Do(req));
  EXPECT_EQ(Last().headers.count("Content-Type"), 0u);
}

// Bytes held elsewhere go out as they are, and the body keeps their owner alive; none of them
// (an empty view) still sends an empty body rather than none.
TEST_F(HTTPTest, BodyOfBorrowedBytes) {
  auto bytes = std::make_shared<const std::string>(std::string(300000, 'b') + std::string("\0end", 4));
  std::weak_ptr<const std::string> alive = bytes;
  Request req{.method = "PUT", .url = base_ + "/echo"};
  req.body = Body(bytes, *bytes);
  bytes.reset();
  ASSERT_TRUE(Client().Do(req));
  EXPECT_FALSE(alive.expired());
  EXPECT_EQ(Last().body, *alive.lock());
  req.body.reset();
  EXPECT_TRUE(alive.expired());

  req.body = Body(std::make_shared<int>(0), std::string_view());
  ASSERT_TRUE(Client().Do(req));
  Seen s = Last();
  EXPECT_EQ(s.body, "");
  EXPECT_EQ(s.headers.find("Content-Length")->second, "0");
}

TEST_F(HTTPTest, CloseConnectionAsksForIt) {
  Request req{.url = base_ + "/echo", .close_connection = true};
  ASSERT_TRUE(Client().Do(req));
  Seen s = Last();
  auto it = s.headers.find("Connection");
  ASSERT_NE(it, s.headers.end());
  EXPECT_EQ(it->second, "close");
}

TEST_F(HTTPTest, RedirectsFollowedOnlyWhenAsked) {
  auto resp = Client().Do({.url = base_ + "/redirect"});
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status_code, 302);
  EXPECT_EQ(resp->status, "302 Found");
  EXPECT_EQ(resp->headers.Get("location"), base_ + "/echo/landed");

  Client follow(Settings{.follow_redirects = true});
  resp = follow.Do({.url = base_ + "/redirect"});
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status_code, 200);
  EXPECT_EQ(Last().target, "/echo/landed");
  EXPECT_EQ(resp->headers.Get("X-Echo"), "1");

  EXPECT_FALSE(follow.Do({.url = base_ + "/redirect-ftp"}));
}

TEST_F(HTTPTest, BodyLimit) {
  EXPECT_TRUE(Client(Settings{.max_body_bytes = 1000}).Do({.url = base_ + "/big"}));
  auto resp = Client(Settings{.max_body_bytes = 999}).Do({.url = base_ + "/big"});
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().message(), HasSubstr("larger than 999 bytes"));

  // A request's own limit holds where it is the smaller one.
  struct Case {
    uint64_t transport, request;
    bool fits;
    std::string limit;
  };
  const Case cases[] = {
      {0, 1000, true, ""}, {0, 999, false, "999"}, {999, 5000, false, "999"}, {5000, 999, false, "999"}};
  for (const Case& c : cases) {
    auto r = Client(Settings{.max_body_bytes = c.transport}).Do({.url = base_ + "/big", .max_body_bytes = c.request});
    EXPECT_EQ(r.has_value(), c.fits) << c.transport << " " << c.request;
    if (!r) {
      EXPECT_EQ(r.error().message(), "Get \"" + base_ + "/big\": response body larger than " + c.limit + " bytes");
    }
  }
}

// Under a limit, the body's buffer is sized from the Content-Length when there is one. When there
// is none it doubles while small, then takes the whole limit at once (a large buffer that is
// copied as it grows costs twice its size), and never grows past the limit.
TEST_F(HTTPTest, BodyBufferNeverExceedsTheLimit) {
  struct Case {
    const char* path;
    uint64_t limit;
    size_t megabytes;  // of the body
    size_t capacity;   // of the buffer; zero: any up to the limit
  };
  const Case cases[] = {
      {"/mb", 1000000, 1, 1000000},   {"/mb", 4000000, 1, 1000000},          {"/mb-chunked", 1000000, 1, 1000000},
      {"/mb-chunked", 1200000, 1, 0}, {"/3mb-chunked", 3000000, 3, 3000000}, {"/3mb-chunked", 8000000, 3, 8000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
    auto r = Client(Settings{.max_body_bytes = c.limit}).Do({.url = base_ + c.path});
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->body.size(), c.megabytes * Megabyte().size());
    for (size_t i = 0; i < c.megabytes; i++) {
      EXPECT_TRUE(std::string_view(r->body).substr(i * Megabyte().size(), Megabyte().size()) == Megabyte()) << i;
    }
    EXPECT_LE(r->body.capacity(), c.limit);
    if (c.capacity) {
      EXPECT_EQ(r->body.capacity(), c.capacity);
    }
  }
  const std::pair<const char*, uint64_t> refused[] = {
      {"/mb", 999999}, {"/mb-chunked", 999999}, {"/3mb-chunked", 2999999}, {"/3mb-chunked", 1500000}};
  for (const auto& [path, limit] : refused) {
    auto r = Client(Settings{.max_body_bytes = limit}).Do({.url = base_ + path});
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message(), fmt::format("Get \"{}{}\": response body larger than {} bytes", base_, path, limit));
  }
}

TEST_F(HTTPTest, RefusesBadRequestsBeforeSending) {
  Client client;
  for (Request req : {Request{.method = "GE T", .url = base_ + "/echo"}, Request{.url = "ftp://127.0.0.1/"},
                      Request{.url = "127.0.0.1/echo"}}) {
    EXPECT_FALSE(client.Do(req)) << req.method << " " << req.url;
  }
  Request inject{.url = base_ + "/echo"};
  inject.headers.Set("X-A", "v\r\nX-Injected: 1");
  EXPECT_FALSE(client.Do(inject));
  Request badname{.url = base_ + "/echo"};
  badname.headers.Set("X A", "v");
  EXPECT_FALSE(client.Do(badname));
  std::lock_guard lock(mu_);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(HTTPTest, ConnectionRefusedNamesTheCall) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";
  close(fd);  // bound, never listened: nothing answers on that port now
  auto resp = Client().Do({.method = "POST", .url = url, .body = ""});
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().message(), HasSubstr("Post \"" + url + "\": "));
}

// A layer that edits each outgoing request before passing it on.
class AddHeader : public Transport {
 public:
  explicit AddHeader(std::shared_ptr<const Transport> next) : next_(std::move(next)) {}
  base::Result<Response> RoundTrip(const Request& req) const override {
    Request r = req;
    if (r.headers.Get("User-Agent").empty()) r.headers.Set("User-Agent", "Wrapped/1.0");
    return next_->RoundTrip(r);
  }

 private:
  std::shared_ptr<const Transport> next_;
};

TEST_F(HTTPTest, TransportCanBeWrapped) {
  Client client;
  client.SetTransport(std::make_shared<AddHeader>(client.transport()));
  ASSERT_TRUE(client.Do({.url = base_ + "/echo"}));
  EXPECT_EQ(Last().headers.find("User-Agent")->second, "Wrapped/1.0");
  Request own{.url = base_ + "/echo"};
  own.headers.Set("User-Agent", "Mine");
  ASSERT_TRUE(client.Do(own));
  EXPECT_EQ(Last().headers.find("User-Agent")->second, "Mine");
}

TEST_F(HTTPTest, ManyThreadsShareOneClient) {
  Client client;
  std::atomic<int> ok = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; i++) {
        auto resp = client.Do({.method = "POST", .url = base_ + "/echo", .body = "x"});
        if (resp && resp->body == "got POST") ok++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 80);
}

// Each hop of a followed redirect is a request of its own after a reply, so on a kept-alive
// connection it goes out on the same connection, as does the next call: none is taken for a
// request sent again.
TEST(HTTPKeptAlive, RedirectHopsShareTheConnection) {
  ASSERT_TRUE(Init());
  httplib::Server srv;
  std::mutex mu;
  std::vector<int> ports;
  auto record = [&](const httplib::Request& req) {
    std::lock_guard lock(mu);
    ports.push_back(req.remote_port);
  };
  srv.Post("/from", [&](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_redirect("/to", 307);
  });
  srv.Post("/to", [&](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content("landed with " + req.body, "text/plain");
  });
  int port = srv.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread t([&] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::yield();
  std::string base = "http://127.0.0.1:" + std::to_string(port);

  Client follow(Settings{.follow_redirects = true});
  for (bool last : {false, true}) {
    // The last call closes the connection, so stop() has none to wait out.
    auto r = follow.Do({.method = "POST", .url = base + "/from", .body = "x", .close_connection = last});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->body, "landed with x");
  }
  srv.stop();
  t.join();
  // The last call asks for its connection to be closed: its first hop ends it, its second opens one.
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(std::count(ports.begin(), ports.begin() + 3, ports[0]), 3);
}

using testsupport::RawServer;

TEST(HTTPRaw, StatusTextFromTableWhenReplyHasNone) {
  struct Case {
    const char* line;
    const char* status;
  } cases[] = {
      {"HTTP/1.1 404\r\n", "404 Not Found"},
      {"HTTP/1.1 404 Nope\r\n", "404 Nope"},
      {"HTTP/1.1 599\r\n", "599"},
      {"HTTP/1.0 502 \r\n", "502 Bad Gateway"},
  };
  for (const auto& c : cases) {
    RawServer srv(std::string(c.line) + "Request-Id: r1\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    auto resp = Client().Do({.url = srv.URL() + "/"});
    ASSERT_TRUE(resp) << c.line << resp.error().message();
    EXPECT_EQ(resp->status, c.status);
    EXPECT_EQ(resp->headers.Get("request-id"), "r1");
    EXPECT_EQ(resp->body, "hi");
  }
}

TEST(HTTPRaw, EmptyHeaderValueIsSent) {
  RawServer srv("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  Request req{.method = "DELETE", .url = srv.URL() + "/"};
  req.headers.Set("Content-Type", "");
  auto resp = Client().Do(req);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, "204 No Content");
  EXPECT_THAT(srv.Request(), HasSubstr("\r\nContent-Type:\r\n"));
  EXPECT_THAT(srv.Request(), ::testing::StartsWith("DELETE / HTTP/1.1\r\n"));
}

// The reply that counts is the last one: a redirect read whole does not make the reply it leads to,
// cut inside its header section, a complete one.
TEST(HTTPRaw, FollowedRedirectToAReplyCutInsideItsHeaderSection) {
  for (const char* last : {"HTTP/1.1 200 OK\r\nX-Trunc", "HTTP/1.1 204 No Content\r\n\r\n"}) {
    RawServer to(last);
    RawServer from("HTTP/1.1 302 Found\r\nLocation: " + to.URL() +
                   "/to\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto resp = Client(Settings{.follow_redirects = true}).Do({.url = from.URL() + "/from"});
    EXPECT_THAT(to.Request(), ::testing::StartsWith("GET /to HTTP/1.1\r\n"));
    if (std::string_view(last).ends_with("\r\n\r\n")) {
      ASSERT_TRUE(resp) << resp.error().message();
      EXPECT_EQ(resp->status, "204 No Content");
    } else {
      ASSERT_FALSE(resp);
      EXPECT_EQ(resp.error().message(), "Get \"" + from.URL() + "/from\": unexpected EOF");
    }
  }
}

TEST(HTTPRaw, DroppedConnectionIsAnError) {
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  EXPECT_FALSE(Client().Do({.url = srv.URL() + "/"}));
}

}  // namespace
}  // namespace net
