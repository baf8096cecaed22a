// The API client against the service double: what goes over the wire and what comes back.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "lib/api/client.h"
#include "lib/dov/init.h"
#include "net/http.h"
#include "sdk/sdk.h"
#include "tests/service/server.h"
#include "tests/service/tls.h"
#include "testsupport/files.h"
#include "testsupport/raw_server.h"

namespace {

using servicedouble::Fault;
using servicedouble::RecordedRequest;
using servicedouble::Server;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Fixture for the tests that run against the service double: each test gets a freshly started
// double holding one app ("app_x", "Example") and its "stable" channel, and a client pointed at it
// with token "tok". The double records every request it receives, so tests compare method, target,
// headers and body.
class ClientTest : public ::testing::Test {
 protected:
  // The ordering matters: both Init calls run before the double starts. The client's BaseURL can
  // only be taken once Start has chosen the address. A failed ASSERT here ends SetUp, and gtest
  // then skips the test body.
  void SetUp() override {
    ASSERT_TRUE(dov::Init());
    ASSERT_TRUE(net::Init());
    ASSERT_TRUE(srv_.Start());
    app_ = srv_.AddApp("app_x", "Example").SID;
    channel_ = srv_.AddChannel(app_, "stable");
    client_.BaseURL = srv_.BaseURL();
    client_.Token = "tok";
  }

  // Returns the newest recorded request. When nothing was recorded it returns a
  // default-constructed RecordedRequest, so the caller's field comparisons fail instead of calling
  // back() on an empty log.
  RecordedRequest Last() {
    auto log = srv_.Requests();
    return log.empty() ? RecordedRequest{} : log.back();
  }

  // A draft release with one uploaded raw asset, made through the client.
  api::Release ReleaseWithAsset(const std::string& version, const std::string& data) {
    // Builds the release in four steps, in this order: create the release, ask for an upload slot
    // keyed by the data's checksum, PUT the bytes to that slot's URL, then register the asset
    // against the slot's path. EXPECT is used rather than ASSERT because gtest's ASSERT macros
    // only work in functions returning void.
    auto rel = client_.CreateRelease({"Release " + version, "", app_, version});
    EXPECT_TRUE(rel);
    auto up = client_.CreateUpload({servicedouble::SHA256Hex(data)});
    EXPECT_TRUE(up);
    // The PUT goes through a plain net::Client and not through client_, so it carries no bearer
    // token. AssetRoundTrip checks this.
    net::Request put{.method = "PUT", .url = up->URL, .body = data};
    put.headers.Set("Content-Type", "application/octet-stream");
    // The same hex SHA-256 is sent here and given to CreateUpload.
    put.headers.Set("X-Amz-Content-Sha256", servicedouble::SHA256Hex(data));
    auto resp = net::Client().Do(put);
    EXPECT_TRUE(resp && resp->status_code == 200);
    // Fields are given by position. Their order matches the JSON key order that AssetRoundTrip
    // checks: os, arch, goarm, checksum, signature, compiler (nullopt, sent as null), release_id,
    // archive_format, upload_path.
    api::CreateAsset ca{dov::OS_linux,
                        dov::Arch_amd64,
                        dov::GoARM_GoARMUdef,
                        servicedouble::SHA256Hex(data),
                        "5ig",
                        std::nullopt,
                        rel->SID,
                        dov::ArchiveFormat_raw,
                        up->Path};
    EXPECT_TRUE(client_.CreateAsset(ca));
    return *rel;
  }

  // Members are built in declaration order, so srv_ exists before client_. client_ only gets its
  // BaseURL in SetUp, after Start.
  Server srv_;
  std::string app_;
  api::Channel channel_;
  api::Client client_;
};

// Each POST body is compared as an exact string, so key order, key spelling and empty values all
// count.
TEST_F(ClientTest, PostOperationsSendTheirRecords) {
  auto rel = client_.CreateRelease({"Release 1.0", "", app_, "1.0"});
  ASSERT_TRUE(rel) << rel.error().message();
  EXPECT_THAT(rel->SID, StartsWith("rel_"));
  EXPECT_EQ(rel->Version, "1.0");
  EXPECT_EQ(rel->State, dov::ReleaseState_draft);
  EXPECT_EQ(rel->App.SID, app_);
  EXPECT_EQ(rel->App.Name, "Example");
  RecordedRequest r = Last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/releases");
  EXPECT_EQ(r.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  // The empty description is sent as "" and not left out.
  EXPECT_EQ(r.body, R"({"title":"Release 1.0","description":"","app_id":"app_x","version":"1.0"})");

  // 64 characters is the length of a hex SHA-256 digest (32 bytes, two hex digits each).
  std::string sum(64, 'a');
  auto up = client_.CreateUpload({sum});
  ASSERT_TRUE(up) << up.error().message();
  // The upload URL is absolute and signed through a query parameter, while Path is relative
  // ("uploads/..."). CreateAsset takes Path.
  EXPECT_THAT(up->URL, StartsWith(srv_.BaseURL() + "/storage/uploads/"));
  EXPECT_THAT(up->URL, HasSubstr("?X-Amz-Signature="));
  EXPECT_THAT(up->Path, StartsWith("uploads/"));
  EXPECT_EQ(Last().target, "/uploads");
  EXPECT_EQ(Last().body, R"({"checksum":")" + sum + R"("})");

  // The build is requested by release SID and channel name. A fresh build reports Started false.
  auto b = client_.CreateBuild({rel->SID, "stable"});
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_THAT(b->SID, StartsWith("bld_"));
  EXPECT_EQ(b->Release.SID, rel->SID);
  EXPECT_FALSE(b->Started);
  EXPECT_EQ(Last().target, "/builds");
  EXPECT_EQ(Last().body, R"({"release_sid":")" + rel->SID + R"(","publish_channel":"stable"})");

  // The publishing body puts channel before release. Publishing turns the release state from draft
  // to published.
  auto p = client_.CreatePublishing({"stable", rel->SID});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->Channel.SID, channel_.SID);
  EXPECT_EQ(p->Release.State, dov::ReleaseState_published);
  EXPECT_EQ(Last().target, "/publishings");
  EXPECT_EQ(Last().body, R"({"channel":"stable","release":")" + rel->SID + R"("})");
}

TEST_F(ClientTest, AssetRoundTrip) {
  api::Release rel = ReleaseWithAsset("2.0", "binary bytes");
  // Requests(method, pattern) filters the log. back() takes the newest POST /assets, the one made
  // by ReleaseWithAsset.
  RecordedRequest create = srv_.Requests("POST", "/assets").back();
  EXPECT_EQ(create.Header("Content-Type"), "application/json");
  // The body is turned into a std::string for the gmock string matchers.
  EXPECT_THAT(std::string(create.body.view()),
              StartsWith(R"({"os":"linux","arch":"amd64","goarm":"GoARMUdef","checksum":")"));
  EXPECT_THAT(std::string(create.body.view()),
              HasSubstr(R"("signature":"5ig","compiler":null,"release_id":")" + rel.SID +
                        R"(","archive_format":"raw","upload_path":"uploads/)"));
  // The upload went to storage without the service's credential.
  RecordedRequest put = srv_.Requests("PUT", "/storage/uploads/.*").back();
  EXPECT_FALSE(put.HasHeader("Authorization"));
  EXPECT_EQ(put.body, "binary bytes");

  auto assets = client_.GetAssetsByRelease(rel.SID);
  ASSERT_TRUE(assets) << assets.error().message();
  ASSERT_EQ(assets->size(), 1u);
  const api::Asset& a = (*assets)[0];
  EXPECT_THAT(a.SID, StartsWith("asst_"));
  EXPECT_EQ(a.OS, dov::OS_linux);
  EXPECT_EQ(a.Arch, dov::Arch_amd64);
  EXPECT_EQ(a.ArchiveFormat, dov::ArchiveFormat_raw);
  EXPECT_EQ(a.Checksum, servicedouble::SHA256Hex("binary bytes"));
  // 12 is the byte length of "binary bytes": 6 + 1 + 5.
  EXPECT_EQ(a.Size, 12);
  EXPECT_EQ(a.Release.SID, rel.SID);
  RecordedRequest get = Last();
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.target, "/releases/" + rel.SID + "/assets");
  EXPECT_EQ(get.Header("Authorization"), "Bearer tok");
  // A GET carries no body.
  EXPECT_EQ(get.body, "");

  ASSERT_TRUE(client_.DeleteAsset(a.SID));
  EXPECT_EQ(Last().method, "DELETE");
  EXPECT_EQ(Last().target, "/assets/" + a.SID);
  // After the delete, the release lists no assets.
  EXPECT_TRUE(client_.GetAssetsByRelease(rel.SID)->empty());
  // Deleting the same SID a second time fails with a not-found error, not with success.
  auto again = client_.DeleteAsset(a.SID);
  ASSERT_FALSE(again);
  EXPECT_TRUE(api::IsNotFound(again.error()));
}

// httplib drops header fields with empty values, so the exact head is read off the socket.
TEST(ClientWire, RequestsWithoutBodyCarryAnEmptyContentType) {
  // This test has no fixture, so it runs the Init calls itself.
  ASSERT_TRUE(dov::Init());
  ASSERT_TRUE(net::Init());
  // Each case has a canned reply, a client call, and the request line that call must produce.
  struct Case {
    const char* reply;
    std::function<bool(const api::Client&)> call;
    const char* line;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\n{\"id\":\"ch_1\"}",
       [](const api::Client& c) { return bool(c.GetChannelByName("app_x", "stable")); },
       "GET /apps/app_x/channels/name/stable HTTP/1.1\r\n"},
      {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n",
       [](const api::Client& c) { return bool(c.DeleteAsset("asst_1")); }, "DELETE /assets/asst_1 HTTP/1.1\r\n"},
      {"HTTP/1.1 201 Created\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
       [](const api::Client& c) { return bool(c.CreateUpload({"ab"})); }, "POST /uploads HTTP/1.1\r\n"},
  };
  // A new RawServer for each case. Every canned reply sends "Connection: close", so each server
  // handles one exchange. The Content-Length values match the bodies: 13 for {"id":"ch_1"} and 2
  // for {}.
  for (const auto& c : cases) {
    testsupport::RawServer srv(c.reply);
    // Aggregate order is BaseURL, Token, then the HTTP client; {} means a default one.
    api::Client client{srv.URL(), "t0k", {}};
    EXPECT_TRUE(c.call(client)) << c.line;
    // Returns the raw bytes the client wrote: request line, header fields and any body.
    std::string head = srv.Request();
    EXPECT_THAT(head, StartsWith(c.line));
    EXPECT_THAT(head, HasSubstr("\r\nAuthorization: Bearer t0k\r\n"));
    // Only the POST case has a body. It must be JSON and must be the last thing after the blank
    // line.
    if (std::string(c.line).starts_with("POST")) {
      EXPECT_THAT(head, HasSubstr("\r\nContent-Type: application/json\r\n"));
      EXPECT_THAT(head, ::testing::EndsWith("\r\n\r\n{\"checksum\":\"ab\"}"));
    } else {
      // GET and DELETE must carry a Content-Type field with an empty value: the name and colon
      // followed directly by CRLF.
      EXPECT_THAT(head, HasSubstr("\r\nContent-Type:\r\n"));
    }
  }
}

TEST_F(ClientTest, LookupsEncodeEachParameterAsOneSegment) {
  // The release is added directly in the double, so the client's lookup is the only request.
  srv_.AddRelease(app_, "1.0/x #?%");
  auto rel = client_.GetReleaseByVersion(app_, "1.0/x #?%");
  ASSERT_TRUE(rel) << rel.error().message();
  EXPECT_EQ(rel->Version, "1.0/x #?%");
  // Each reserved character is percent-encoded so the version stays one path segment: "/" becomes
  // %2F, " " becomes %20, "#" becomes %23, "?" becomes %3F, "%" becomes %25. The dots stay as they
  // are, giving "1.0%2Fx%20%23%3F%25".
  EXPECT_EQ(Last().target, "/apps/app_x/releases/version/1.0%2Fx%20%23%3F%25");

  auto ch = client_.GetChannelByName(app_, "stable");
  ASSERT_TRUE(ch) << ch.error().message();
  EXPECT_EQ(ch->SID, channel_.SID);
  EXPECT_EQ(ch->Name, "stable");
  // The lookup returns the channel's download page URL exactly as AddChannel reported it.
  EXPECT_EQ(ch->DownloadPageURL, channel_.DownloadPageURL);
  EXPECT_EQ(Last().target, "/apps/app_x/channels/name/stable");
  EXPECT_EQ(Last().method, "GET");
}

TEST_F(ClientTest, NotFoundIsAClientErrorWithAnEmptyRecord) {
  // No release "9.9" exists, so the double answers 404.
  auto rel = client_.GetReleaseByVersion(app_, "9.9");
  ASSERT_FALSE(rel);
  EXPECT_TRUE(api::IsNotFound(rel.error()));
  // As<> gives a pointer to the ClientError payload, or nullptr when the error is some other kind
  // (see the transport tests below).
  const api::ClientError* ce = rel.error().As<api::ClientError>();
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->Response.status_code, 404);
  EXPECT_EQ(ce->Response.status, "404 Not Found");
  ASSERT_EQ(ce->Errors.size(), 1u);
  EXPECT_EQ(ce->Errors[0].Message, "release not found");
  // The text is the status line, ": ", then the decoded errors, each shown as {message map[...]}.
  // Here the map is empty.
  EXPECT_EQ(rel.error().message(), "404 Not Found: [{release not found map[]}]");
  // A wrapped error still reaches the payload.
  EXPECT_TRUE(api::IsNotFound(rel.error().Wrap("lookup")));
}

// Empty, "." and ".." are refused in any path parameter before a request is built.
TEST_F(ClientTest, RefusedPathParametersSendNothing) {
  // 3 values across 5 calls gives 15 calls, and none of them may reach the double.
  for (const char* bad : {"", ".", ".."}) {
    EXPECT_FALSE(client_.GetReleaseByVersion(app_, bad)) << bad;
    EXPECT_FALSE(client_.GetReleaseByVersion(bad, "1.0")) << bad;
    EXPECT_FALSE(client_.GetChannelByName(app_, bad)) << bad;
    EXPECT_FALSE(client_.GetAssetsByRelease(bad)) << bad;
    EXPECT_FALSE(client_.DeleteAsset(bad)) << bad;
  }
  // A dot inside a segment is only a character: "..x" and "a.." pass.
  EXPECT_TRUE(api::IsNotFound(client_.GetReleaseByVersion(app_, "..x").error()));
  // The dots go out unencoded, and the double's 404 shows the request was sent.
  EXPECT_EQ(Last().target, "/apps/app_x/releases/version/..x");
  // Exactly one request in total: the "..x" lookup. The fifteen refused calls sent nothing.
  EXPECT_EQ(srv_.Requests().size(), 1u);
}

TEST_F(ClientTest, ErrorBodies) {
  // text is both the message and Text(). errors is how many entries were decoded. body is the raw
  // body kept on the error, filled only when it was not read as JSON errors.
  struct Case {
    Fault fault;
    std::string text;
    size_t errors;
    std::string body;
  } cases[] = {
      {{.status = 422, .errors = {}}, "422 Unprocessable Entity: ", 0, ""},
      {{.status = 422, .errors = {{"m", {}}}}, "422 Unprocessable Entity: [{m map[]}]", 1, ""},
      {{.status = 400, .errors = {{"a", {{"k", "v"}, {"b", "c"}}}, {"d", {}}}},
       "400 Bad Request: [{a map[b:c k:v]} {d map[]}]",
       2,
       ""},
      {{.status = 502, .body = "<html>bad gateway</html>"},
       "502 Bad Gateway: <html>bad gateway</html>",
       0,
       "<html>bad gateway</html>"},
      {{.status = 500, .body = R"({"other":1})", .content_type = "application/json"},
       "500 Internal Server Error: ",
       0,
       ""},
      {{.status = 302, .body = ""}, "302 Found: ", 0, ""},
  };
  // Each case injects a fresh fault on "/apps/.*", which the channel lookup hits. The loop
  // variable is non-const so path can be set. Worked cases: 422 with no errors gives "422
  // Unprocessable Entity: " with the trailing space. Meta {k:v, b:c} prints sorted as map[b:c
  // k:v]. The HTML body of the 502 is kept as is. JSON without an errors list gives empty text and
  // an empty Body. The 302 is not followed.
  for (auto& c : cases) {
    c.fault.path = "/apps/.*";
    srv_.InjectFault(c.fault);
    auto ch = client_.GetChannelByName(app_, "stable");
    ASSERT_FALSE(ch) << c.text;
    EXPECT_EQ(ch.error().message(), c.text);
    const api::ClientError* ce = ch.error().As<api::ClientError>();
    ASSERT_NE(ce, nullptr) << c.text;
    EXPECT_EQ(ce->Text(), c.text);
    EXPECT_EQ(ce->Errors.size(), c.errors) << c.text;
    EXPECT_EQ(ce->Body, c.body) << c.text;
    // In every case the body is not left on Response.
    EXPECT_EQ(ce->Response.body, "") << c.text;
  }
}

TEST_F(ClientTest, RequestIdAndStatusAreKept) {
  // A single fault of 429 with a request-id header, aimed at POST /releases.
  srv_.InjectFault({.path = "/releases", .status = 429, .errors = {{"slow down", {}}}, .request_id = "req-42"});
  auto rel = client_.CreateRelease({"t", "", app_, "1.0"});
  ASSERT_FALSE(rel);
  const api::ClientError* ce = rel.error().As<api::ClientError>();
  ASSERT_NE(ce, nullptr);
  // RequestID() returns the value of the reply's request-id header.
  EXPECT_EQ(ce->RequestID(), "req-42");
  EXPECT_EQ(ce->Response.headers.Get("request-id"), "req-42");
  EXPECT_EQ(ce->Response.status_code, 429);
  // IsStatus matches the exact code. A 429 is not treated as not-found.
  EXPECT_TRUE(api::IsStatus(rel.error(), 429));
  EXPECT_FALSE(api::IsNotFound(rel.error()));
  // The fault hit once: the next call goes through.
  EXPECT_TRUE(client_.CreateRelease({"t", "", app_, "1.0"}));
}

TEST_F(ClientTest, TransportAndDecodingFailuresAreNotClientErrors) {
  // The double drops the connection instead of replying, so the failure comes from the transport
  // and carries no ClientError.
  srv_.InjectFault({.path = "/releases", .drop_connection = true});
  auto dropped = client_.CreateRelease({"t", "", app_, "1.0"});
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().As<api::ClientError>(), nullptr);

  // Success statuses with bodies that are not the record.
  struct Case {
    // body is what a 200 reply carries. error is a piece the failure message must contain.
    const char* body;
    const char* error;
  } cases[] = {
      {"", "api: "},
      {"<html></html>", "api: "},
      {R"({"id":"chan_9","name":7})", "Channel.name"},
  };
  // Each body comes with a 200 status and a JSON content type, yet it is not a Channel record.
  // Empty and HTML bodies fail with a message containing "api: ". A name that is a number fails
  // naming the field, Channel.name.
  for (const auto& c : cases) {
    srv_.InjectFault({.path = "/apps/.*", .status = 200, .body = c.body, .content_type = "application/json"});
    auto ch = client_.GetChannelByName(app_, "stable");
    ASSERT_FALSE(ch) << c.body;
    EXPECT_THAT(ch.error().message(), HasSubstr(c.error)) << c.body;
    EXPECT_EQ(ch.error().As<api::ClientError>(), nullptr);
  }
  // An empty 204 is fine where no record is read.
  srv_.InjectFault({.method = "DELETE", .status = 204, .body = ""});
  // The fault matches any DELETE whatever the SID, and a 204 with no body counts as success
  // because DeleteAsset reads no record.
  EXPECT_TRUE(client_.DeleteAsset("asst_404"));
}

TEST_F(ClientTest, EnumerationErrorsFailTheCall) {
  // Each os value must make the whole call fail: an empty string, a number, null, and a name in
  // the wrong case.
  for (const char* os : {R"("")", "9", "null", R"("Linux")"}) {
    // For os = 9 the body reads [{"id":"asst_1","os":9}].
    std::string body = std::string(R"([{"id":"asst_1","os":)") + os + "}]";
    srv_.InjectFault({.path = "/releases/.*", .status = 200, .body = body, .content_type = "application/json"});
    auto assets = client_.GetAssetsByRelease("rel_1");
    ASSERT_FALSE(assets) << os;
    EXPECT_THAT(assets.error().message(), HasSubstr("Asset.os")) << os;
  }
  srv_.InjectFault({.path = "/releases/.*",
                    .status = 200,
                    .body = R"([{"id":"asst_1","os":"plan9"}])",
                    .content_type = "application/json"});
  // A known lowercase name decodes, even though the number 9 above was refused.
  auto assets = client_.GetAssetsByRelease("rel_1");
  ASSERT_TRUE(assets) << assets.error().message();
  EXPECT_EQ((*assets)[0].OS, dov::OS(9));
}

// The request target is BaseURL and path joined as they are, with no normalising.
TEST_F(ClientTest, BaseURLRules) {
  // Sent as joined: a base ending in "/" gives a double slash, a path prefix is kept.
  client_.BaseURL = srv_.BaseURL() + "/";
  // A base ending in "/" yields "//apps/...", which the double does not route, so it answers 404.
  EXPECT_TRUE(api::IsNotFound(client_.GetChannelByName(app_, "stable").error()));
  EXPECT_EQ(Last().target, "//apps/app_x/channels/name/stable");
  client_.BaseURL = srv_.BaseURL() + "/v1";
  // A path prefix is kept. The double has no /v1 routes, so the call fails, but the target shows
  // the prefix was sent.
  EXPECT_FALSE(client_.GetChannelByName(app_, "stable"));
  EXPECT_EQ(Last().target, "/v1/apps/app_x/channels/name/stable");
  // The count is taken here so that the refused calls below can be shown to add nothing.
  size_t sent = srv_.Requests().size();

  // The token is never sent in the clear to a host that is not loopback.
  api::Client c;
  c.Token = "tok";
  // These are a non-loopback host over http, a non-http scheme, and strings with no scheme. Each
  // fails in the client with no ClientError.
  for (const char* base :
       {"http://example.com", "http://10.0.0.1:8080", "ftp://127.0.0.1", "not a url", "127.0.0.1:1/x"}) {
    c.BaseURL = base;
    auto r = c.GetChannelByName(app_, "stable");
    ASSERT_FALSE(r) << base;
    EXPECT_EQ(r.error().As<api::ClientError>(), nullptr);
  }
  c.BaseURL = "http://example.com";
  // Even with all fields empty, the URL rule is checked first and gives the https message.
  EXPECT_THAT(c.CreateRelease({}).error().message(), HasSubstr("only sent over https"));
  EXPECT_EQ(srv_.Requests().size(), sent);
  // A default client uses defaultAPIBaseURL. url() returns a result, so it is dereferenced.
  EXPECT_EQ(*api::Client().url("releases"), std::string(api::defaultAPIBaseURL) + "/releases");
  c.BaseURL = "http://localhost:1";
  // "localhost" over http is accepted by url().
  EXPECT_EQ(*c.url("x"), "http://localhost:1/x");
}

// Plain http goes only to a loopback literal or to "localhost" itself, which is never left to
// the resolver. Every other spelling of a loopback name is refused before a connection is made,
// though each of these would reach the double if it were tried.
TEST_F(ClientTest, LoopbackNamesOtherThanLocalhostAreRefused) {
  // Every host below is paired with the double's real port, so a refusal comes from the client and
  // not from a missing server.
  std::string port = std::to_string(srv_.Port());
  for (const char* host : {"localhost.", "LOCALHOST.", "localhost..", "localhost.localdomain", "ip6-localhost",
                           "127.1", "0x7f.0.0.1", "2130706433", "127.0.0.1."}) {
    api::Client c;
    c.BaseURL = fmt::format("http://{}:{}", host, port);
    c.Token = "tok";
    auto r = c.GetChannelByName(app_, "stable");
    ASSERT_FALSE(r) << host;
    EXPECT_THAT(r.error().message(), HasSubstr("only sent over https")) << host;
  }
  // None of the nine spellings reached the double.
  EXPECT_EQ(srv_.Requests().size(), 0u);
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1"}) {
    api::Client c;
    c.BaseURL = fmt::format("http://{}:{}", host, port);
    c.Token = "tok";
    auto r = c.GetChannelByName(app_, "stable");
    EXPECT_TRUE(r) << host << ": " << r.error().message();
  }
  // One request for each of the three accepted hosts.
  EXPECT_EQ(srv_.Requests().size(), 3u);
}

TEST_F(ClientTest, RedirectsAreNotFollowed) {
  // The 307 points back at the double, so a followed redirect would show up as a second request.
  srv_.InjectFault(
      {.path = "/apps/.*", .status = 307, .body = "", .headers = {{"Location", srv_.BaseURL() + "/never"}}});
  auto ch = client_.GetChannelByName(app_, "stable");
  ASSERT_FALSE(ch);
  EXPECT_TRUE(api::IsStatus(ch.error(), 307));
  // Only the original request was recorded.
  EXPECT_EQ(srv_.Requests().size(), 1u);
}

// Eight threads share one client_ and make five uploads each, 8 × 5 = 40 calls.
TEST_F(ClientTest, SharedByManyThreads) {
  std::vector<std::thread> threads;
  // It is atomic because all threads increment it.
  std::atomic<int> ok = 0;
  for (int t = 0; t < 8; t++) {
    // t is copied because the loop variable changes while threads run. t * 100 + i runs through
    // 0–4, 100–104, ... 700–704, so every checksum is distinct.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; i++) {
        std::string sum = servicedouble::SHA256Hex(std::to_string(t * 100 + i));
        auto up = client_.CreateUpload({sum});
        if (up && !up->Path.empty()) ok++;
      }
    });
  }
  for (auto& th : threads) th.join();
  // All 40 calls returned a slot with a path.
  EXPECT_EQ(ok, 40);
  // WithState runs the callback on the double's state. There must be 40 uploads, one per call.
  EXPECT_EQ(srv_.WithState([](servicedouble::State& s) { return s.uploads.size(); }), 40u);
}

// Turns a Result into a Status and drops the value, so calls of different return types fit the
// same std::function<base::Status()>.
template <typename T>
base::Status Outcome(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return {};
}

// A connection that dies after the service acted and before it answered fails the call, and the
// request went out once: also on a kept-alive connection, where a fresh connection to send it
// again on is one step away. The error reads as it does on a fresh connection.
TEST(KeptAliveConnection, LostReplyFailsTheCallWithoutSendingItAgain) {
  ASSERT_TRUE(dov::Init());
  ASSERT_TRUE(net::Init());
  // keep_alive makes the double leave connections open between requests, so the client can reuse
  // them.
  Server srv(servicedouble::Options{.keep_alive = true});
  ASSERT_TRUE(srv.Start());
  const std::string app = srv.AddApp("app_x").SID;
  srv.AddChannel(app, "stable");
  const api::Release rel = srv.AddRelease(app, "1.0");
  // An asset that exists in advance, for the DELETE case.
  const api::Asset old =
      srv.AddAsset(rel.SID, dov::OS_linux, dov::Arch_amd64, dov::GoARM_GoARMUdef, dov::ArchiveFormat_raw, "old binary");
  // {} gives a default net::Client.
  const api::Client c{srv.BaseURL(), "tok", {}};

  const std::string data = "the binary", sum = servicedouble::SHA256Hex(data);
  // Uploads go straight to storage through their own net::Client, not through c.
  auto put = [&](const std::string& url) {
    net::Request req{.method = "PUT", .url = url, .body = data};
    req.headers.Set("Content-Type", "application/octet-stream");
    req.headers.Set("X-Amz-Content-Sha256", sum);
    return net::Client().Do(req);
  };
  // The first slot is filled with data so that the CreateAsset case has a path that holds bytes.
  auto uploaded = c.CreateUpload({sum});
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(put(uploaded->URL)->status_code, 200);
  // The second slot stays empty for the PUT case.
  auto slot = c.CreateUpload({sum});
  ASSERT_TRUE(slot);
  testsupport::TempDir dir("arvolen-lost-reply");
  // A file for the update check to use as the target executable.
  const std::string exe = dir.Write("app", "the running executable");

  struct Case {
    const char* method;
    std::string path;
    std::function<base::Status()> call;
  };
  // One case per request kind. Every call must fail once the fault closes its connection.
  const Case cases[] = {
      {"POST", "/releases",
       [&] {
         return Outcome(c.CreateRelease({"t", "", app, "2.0"}));
       }},
      {"POST", "/uploads", [&] { return Outcome(c.CreateUpload({sum})); }},
      {"PUT", "/storage/.*", [&] { return Outcome(put(slot->URL)); }},
      {"POST", "/assets",
       [&] {
         return Outcome(c.CreateAsset({dov::OS_linux, dov::Arch_arm64, dov::GoARM_GoARMUdef, sum, "5ig", std::nullopt,
                                       rel.SID, dov::ArchiveFormat_raw, uploaded->Path}));
       }},
      {"POST", "/update/check",
       [&] {
         // The check posts to the double's /update/check as given in CheckURL.
         return Outcome(arvolen::Check(
             app, {.TargetPath = exe, .OS = "linux", .Arch = "amd64", .CheckURL = srv.BaseURL() + "/update/check"}));
       }},
      {"DELETE", "/assets/.*", [&] { return c.DeleteAsset(old.SID); }},
      {"GET", "/releases/.*", [&] { return Outcome(c.GetAssetsByRelease(rel.SID)); }},
      {"POST", "/builds",
       [&] {
         return Outcome(c.CreateBuild({rel.SID, "stable"}));
       }},
      {"POST", "/publishings",
       [&] {
         return Outcome(c.CreatePublishing({rel.SID, "stable"}));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path);
    // A call that succeeds leaves its connection open for the next call of this thread.
    srv.ClearRequests();
    // The warm-up call leaves an open connection. Its remote port identifies that connection in
    // the log.
    ASSERT_TRUE(c.GetChannelByName(app, "stable"));
    const int warm = srv.Requests().back().remote_port;

    srv.ClearRequests();
    // The double accepts the request and closes the connection without answering.
    srv.InjectFault({.method = k.method, .path = k.path, .close_without_reply = true});
    base::Status reused = k.call();
    ASSERT_FALSE(reused);
    auto sent = srv.Requests();
    // One request only: the call was not sent again on a new connection.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, k.method);
    EXPECT_EQ(sent[0].remote_port, warm);  // it went out on the kept-alive connection

    // A thread of its own has no connection to reuse.
    srv.ClearRequests();
    srv.InjectFault({.method = k.method, .path = k.path, .close_without_reply = true});
    base::Status fresh;
    // The call runs in a new thread, so it opens a fresh connection. The join happens before fresh
    // is read.
    std::thread([&] { fresh = k.call(); }).join();
    ASSERT_FALSE(fresh);
    EXPECT_EQ(srv.Requests().size(), 1u);
    // Both failures must read the same, so the error does not show whether a reused connection was
    // involved.
    EXPECT_EQ(reused.error().message(), fresh.error().message());
    EXPECT_THAT(reused.error().message(), HasSubstr(": Empty reply from server"));
  }
  // Leaves no fault behind on the double.
  srv.ClearFaults();
}

// A kept-alive connection that the service ended while it was idle is not used for the next call,
// whatever the service wrote on it before closing: a reply to no request (the 408 of servers and
// proxies whose keep-alive time ran out), a few stray bytes, or nothing at all. The call goes out
// once, on a fresh connection, and gets its own answer.
TEST(IdleConnection, EndedByTheServiceIsNotUsedForTheNextCall) {
  ASSERT_TRUE(dov::Init());
  ASSERT_TRUE(net::Init());
  testsupport::TempDir dir("arvolen-idle");
  // A self-signed certificate for the TLS row. The client trusts it through ca_file.
  auto certs = servicedouble::MakeSelfSignedCert(dir.path());
  ASSERT_TRUE(certs) << certs.error().message();
  constexpr std::chrono::seconds kLimit(60);  // only so that a broken double cannot hang the test

  struct Row {
    const char* name;
    std::string reply;
    bool tls = false;
  };
  // reply is what the double writes on an idle connection before closing it. An empty string means
  // it closes without writing.
  const Row rows[] = {
      {"408", "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"stray bytes", "\r\nxyz"},
      {"end of stream", ""},
      {"stray bytes beneath TLS", "xyz", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // After 50 ms without a request the double writes idle_reply and ends the connection.
    servicedouble::Options opts{
        .keep_alive = true, .idle_timeout = std::chrono::milliseconds(50), .idle_reply = row.reply};
    // Only the TLS row serves https, with the stray bytes sent inside the TLS session.
    if (row.tls) {
      opts.tls_cert_file = certs->cert;
      opts.tls_key_file = certs->key;
    }
    Server srv(opts);
    ASSERT_TRUE(srv.Start());
    const std::string app = srv.AddApp("app_x").SID;
    srv.AddChannel(app, "stable");
    const api::Release rel = srv.AddRelease(app, "1.0");
    // The PUT case uses the same net::Client as c, so its request faces the connection c warmed.
    const net::Client http(net::Settings{.ca_file = row.tls ? certs->cert : ""});
    const api::Client c{srv.BaseURL(), "tok", http};
    // An upload slot, made without a call so that no connection is left over.
    const std::string data = "the binary", sum = servicedouble::SHA256Hex(data);
    // The slot is written straight into the double's state. Its signature "s1" matches the query
    // in the slot URL.
    srv.WithState([&](servicedouble::State& st) {
      st.uploads["uploads/u1"] = {.id = "u1", .path = "uploads/u1", .checksum = sum, .signature = "s1"};
    });
    const std::string slot = srv.BaseURL() + "/storage/uploads/u1?X-Amz-Signature=s1";

    struct Case {
      const char* method;
      std::function<base::Status()> call;
    };
    const Case cases[] = {
        {"POST",
         [&] {
           return Outcome(c.CreateRelease({"t", "", app, "2.0"}));
         }},
        {"PUT",
         [&]() -> base::Status {
           net::Request req{.method = "PUT", .url = slot, .body = data};
           req.headers.Set("Content-Type", "application/octet-stream");
           req.headers.Set("X-Amz-Content-Sha256", sum);
           auto resp = http.Do(req);
           if (!resp) return base::Fail(resp.error());
           if (resp->status_code != 200) return base::Fail(resp->status);
           return {};
         }},
        {"GET", [&] { return Outcome(c.GetAssetsByRelease(rel.SID)); }},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.method);
      // A thread of its own: its first call opens the connection that the next one would reuse.
      std::thread([&] {
        // ASSERT inside this lambda only returns from the lambda, and the join then goes on to the
        // next case.
        srv.ClearRequests();
        ASSERT_TRUE(c.GetChannelByName(app, "stable"));
        const int warm = srv.Requests().back().remote_port;
        // Waits, up to kLimit, until the double has ended the idle connection on that port.
        ASSERT_TRUE(srv.WaitIdleEnded(warm, kLimit));

        srv.ClearRequests();
        base::Status st = k.call();
        EXPECT_TRUE(st) << st.error().message();
        auto sent = srv.Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, k.method);
        // A different port: the call went out on a new connection, not the dead one.
        EXPECT_NE(sent[0].remote_port, warm);
      }).join();
    }
  }
}

// A reply whose header section never ends (no empty line before the connection closes) is a
// transport error for every call, named as the transport's other errors are, wherever it was cut;
// a complete header section with no body after it is still a reply.
TEST(CutReply, HeaderSectionThatNeverEndsIsATransportError) {
  ASSERT_TRUE(dov::Init());
  ASSERT_TRUE(net::Init());
  // A plain double without keep-alive.
  Server srv;
  ASSERT_TRUE(srv.Start());
  const std::string app = srv.AddApp("app_x").SID;
  srv.AddChannel(app, "stable");
  const api::Client c{srv.BaseURL(), "tok", {}};
  const std::string data = "the binary", sum = servicedouble::SHA256Hex(data);

  struct Row {
    const char* name;
    std::string reply;
    // The transport's error; none: the reply was read.
    std::optional<std::string> error;
  };
  // Each reply is written as the double's whole answer before it closes, cut at a different point.
  const Row rows[] = {
      // libcurl hands on no part of a status line it never saw end, so this reads as no reply at all.
      {"inside the status line", "HTTP/1.1 20", "Empty reply from server"},
      {"after the status line", "HTTP/1.1 200 OK\r\n", "unexpected EOF"},
      {"inside a field name", "HTTP/1.1 200 OK\r\nX-Trunc", "unexpected EOF"},
      {"after a field line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", "unexpected EOF"},
      {"inside an interim reply", "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n", "unexpected EOF"},
      {"after an interim reply", "HTTP/1.1 100 Continue\r\n\r\n", "unexpected EOF"},
      {"after an interim reply, inside the reply", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n",
       "unexpected EOF"},
      {"complete, without a body", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", std::nullopt},
  };
  // Counts releases so each row gets its own version: "1.0", "1.1", and so on.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const api::Release rel = srv.AddRelease(app, "1." + std::to_string(n++));
    // A fresh asset per row, because the DELETE case of the row before may have removed the last
    // one.
    const api::Asset old = srv.AddAsset(rel.SID, dov::OS_linux, dov::Arch_amd64, dov::GoARM_GoARMUdef,
                                        dov::ArchiveFormat_raw, "old binary");
    // A fresh slot per row for the PUT case.
    auto slot = c.CreateUpload({sum});
    ASSERT_TRUE(slot);

    struct Case {
      const char* method;
      const char* shown;  // as the error texts show it
      std::string url;
      std::function<base::Status()> call;
      bool decodes;  // reads a record from the body
    };
    const Case cases[] = {
        {"POST", "Post", srv.BaseURL() + "/releases",
         [&] {
           return Outcome(c.CreateRelease({"t", "", app, "2.0"}));
         },
         true},
        {"PUT", "Put", slot->URL,
         [&]() -> base::Status {
           net::Request req{.method = "PUT", .url = slot->URL, .body = data};
           req.headers.Set("Content-Type", "application/octet-stream");
           req.headers.Set("X-Amz-Content-Sha256", sum);
           auto resp = net::Client().Do(req);
           if (!resp) return base::Fail(resp.error());
           return {};
         },
         false},
        {"DELETE", "Delete", srv.BaseURL() + "/assets/" + old.SID, [&] { return c.DeleteAsset(old.SID); }, false},
        {"GET", "Get", srv.BaseURL() + "/apps/app_x/channels/name/stable",
         [&] { return Outcome(c.GetChannelByName(app, "stable")); }, true},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.method);
      // The fault matches on method alone. Clearing it after the call keeps a fault that never
      // fired from reaching the next case.
      srv.InjectFault({.method = k.method, .raw_reply = row.reply});
      base::Status st = k.call();
      srv.ClearFaults();
      if (row.error) {
        ASSERT_FALSE(st);
        // Worked example for POST after the status line: Post "<base>/releases": unexpected EOF.
        EXPECT_EQ(st.error().message(), fmt::format("{} \"{}\": {}", k.shown, k.url, *row.error));
        EXPECT_EQ(st.error().As<api::ClientError>(), nullptr);
      } else if (k.decodes) {
        // A reply: what fails is reading a record from its empty body.
        ASSERT_FALSE(st);
        // The error comes from decoding the empty body, so it does not start with the transport's
        // method name.
        EXPECT_THAT(st.error().message(), Not(StartsWith(k.shown)));
      } else {
        // PUT and DELETE read no record, so a complete header section with no body is a success.
        EXPECT_TRUE(st) << st.error().message();
      }
    }
  }
}

// Fixture serving the double over TLS with a self-signed certificate made in directory "a".
// Directory "b" is left for a second, unrelated certificate.
class TLSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dov::Init());
    ASSERT_TRUE(net::Init());
    std::filesystem::create_directories(dir_.Join("a"));
    std::filesystem::create_directories(dir_.Join("b"));
    auto certs = servicedouble::MakeSelfSignedCert(dir_.Join("a"));
    ASSERT_TRUE(certs) << certs.error().message();
    certs_ = *certs;
    // The server is made here, in SetUp, because its options need the certificate files created
    // just above.
    srv_ = std::make_unique<Server>(servicedouble::Options{.tls_cert_file = certs_.cert, .tls_key_file = certs_.key});
    ASSERT_TRUE(srv_->Start());
    srv_->AddApp("app_x");
    srv_->AddChannel("app_x", "stable");
  }
  // Resetting here stops the server in TearDown, before the fixture's members are destroyed.
  void TearDown() override { srv_.reset(); }

  // The temporary directory is created when the fixture is built, before SetUp runs.
  testsupport::TempDir dir_{"arvolen-tls"};
  servicedouble::CertFiles certs_;
  std::unique_ptr<Server> srv_;
};

TEST_F(TLSTest, TrustedThroughTheClientSettings) {
  // ca_file makes the client trust the double's own certificate.
  api::Client c{srv_->BaseURL(), "tok", net::Client(net::Settings{.ca_file = certs_.cert})};
  // A TLS double gives an https base on 127.0.0.1.
  EXPECT_THAT(c.BaseURL, StartsWith("https://127.0.0.1:"));
  auto ch = c.GetChannelByName("app_x", "stable");
  ASSERT_TRUE(ch) << ch.error().message();
  EXPECT_EQ(ch->Name, "stable");
  EXPECT_EQ(srv_->Requests().back().Header("Authorization"), "Bearer tok");
}

TEST_F(TLSTest, UntrustedCertificateIsRefused) {
  auto other = servicedouble::MakeSelfSignedCert(dir_.Join("b"));
  ASSERT_TRUE(other);
  // An empty ca_file (default trust) and an unrelated self-signed certificate both have to fail.
  for (const std::string& ca : {std::string(), other->cert}) {
    api::Client c{srv_->BaseURL(), "tok", net::Client(net::Settings{.ca_file = ca})};
    auto ch = c.GetChannelByName("app_x", "stable");
    ASSERT_FALSE(ch) << ca;
    // The handshake failure is a transport error, not a ClientError.
    EXPECT_EQ(ch.error().As<api::ClientError>(), nullptr);
  }
  // The handshake failed, so no request reached the service.
  EXPECT_TRUE(srv_->Requests().empty());
}

}  // namespace
