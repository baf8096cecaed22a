#include <algorithm>
#include <charconv>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "base/format.h"
#include "net/curl_api.h"
#include "net/http.h"
#include "platform/platform.h"

namespace net {
namespace {

struct EasyDeleter {
  const curl::Api* api = nullptr;
  void operator()(CURL* h) const { api->easy_cleanup(h); }
};
struct ListDeleter {
  const curl::Api* api = nullptr;
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
};

// One easy handle per thread: calls on one thread reuse its connections, and no handle is ever
// shared between threads.
CURL* ThreadHandle(const curl::Api& api) {
  thread_local std::unique_ptr<CURL, EasyDeleter> handle;
  if (!handle) handle = std::unique_ptr<CURL, EasyDeleter>(api.easy_init(), EasyDeleter{&api});
  if (handle) api.easy_reset(handle.get());
  return handle.get();
}

// A connection that a call of this thread ended on and that the handle may keep for the next
// call, known by its socket and its ends.
struct KeptConnection {
  curl_socket_t fd = CURL_SOCKET_BAD;
  long local_port = 0;
  long peer_port = 0;
  std::string peer_ip;
  bool multiplexed = false;  // HTTP/2 or later
};

// Those of this thread's handle, the latest last. curl keeps a few connections per handle; the
// list holds a few more, and one that curl has closed since is never taken for a live one (its
// socket no longer has the same ends).
std::vector<KeptConnection>& Kept() {
  thread_local std::vector<KeptConnection> kept;
  return kept;
}
constexpr size_t kMaxKept = 16;

// Notes the connection a call ended on, when the handle kept it.
void Remember(const curl::Api& api, CURL* h) {
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (api.easy_getinfo(h, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) return;
  KeptConnection k{.fd = fd};
  long version = 0;
  char* ip = nullptr;
  api.easy_getinfo(h, CURLINFO_LOCAL_PORT, &k.local_port);
  api.easy_getinfo(h, CURLINFO_PRIMARY_PORT, &k.peer_port);
  api.easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip);
  api.easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
  k.peer_ip = ip ? ip : "";
  k.multiplexed = version >= CURL_HTTP_VERSION_2_0;
  auto& kept = Kept();
  std::erase_if(kept, [fd](const KeptConnection& o) { return o.fd == fd; });
  kept.push_back(std::move(k));
  if (kept.size() > kMaxKept) kept.erase(kept.begin());
}

// Whether the socket still has these ends: its number may have gone to another one since.
bool HasEnds(curl_socket_t fd, long local_port, long peer_port) {
  auto ports = platform::ConnectedPorts(fd);
  return ports && ports->local == local_port && ports->peer == peer_port;
}

// Whether a kept-alive HTTP/1 connection that a request is about to be written on has already
// been ended by the other side: anything to read on it before the request went out (a reply to no
// request, such as the "408 Request Timeout" that servers and proxies write when their keep-alive
// time runs out, stray bytes or the end of the stream) means it is dead. HTTP/2 is left to curl: a
// live connection gets frames of its own (PING, SETTINGS), and curl reads them before reuse.
bool EndedWhileIdle(const char* peer_ip, long peer_port, long local_port) {
  auto& kept = Kept();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->local_port != local_port || it->peer_port != peer_port || it->peer_ip != peer_ip) continue;
    if (it->multiplexed || !HasEnds(it->fd, local_port, peer_port)) return false;
    if (!platform::HasInput(it->fd)) return false;
    kept.erase(it);
    return true;
  }
  return false;
}

struct Exchange {
  const curl::Api* api = nullptr;
  CURL* handle = nullptr;
  Response resp;
  std::vector<Headers::Field> fields;  // of the response being read
  uint64_t limit = 0;
  bool sized = false;              // the body's buffer was sized for the response being read
  bool limit_unavailable = false;  // a buffer the size of the limit could not be had
  bool too_large = false;
  bool no_memory = false;
  const char* errbuf = nullptr;
  // Requests curl began to send within this perform (redirects make more than one).
  int requests = 0;
  // A request went out and no status line has come back for it yet.
  bool awaiting_reply = false;
  // curl was about to send the request again; why the first one got no reply, when curl said.
  bool resend_refused = false;
  std::string lost_reply;
  // The kept-alive connection curl was about to send the call's request on had been ended by the
  // other side; nothing went out on it.
  bool connection_ended = false;
  // The header section of the response being read, a final (not 1xx) one, has ended.
  bool final_header_section = false;

  // A status line came for the request last sent.
  bool StatusLineCame() const { return requests > 0 && !awaiting_reply; }
};

// Below this size a body's buffer doubles as it fills. Past it, under a limit, the buffer is made
// as large as the limit at once: an allocation that large is a mapping of its own whose pages
// take memory only once written, so the body costs what it holds, where each later doubling
// would copy the body and hold it twice for a moment (twice the limit, near it).
constexpr uint64_t kDoublingUpTo = uint64_t{1} << 20;

// Gives the body a fresh buffer of exactly `capacity` bytes; growing a string in place may
// double it instead.
void Regrow(std::string& body, uint64_t capacity) {
  std::string bigger;
  bigger.reserve(capacity);
  bigger.append(body);
  body.swap(bigger);
}

// Makes room for `need` bytes of body; false when the body will not fit the limit. Under a limit,
// the first call for a response sizes the buffer from the Content-Length at once (an answer
// that announces more than the limit is refused before it is read); without one the buffer
// doubles, then takes the whole limit, and never grows past the limit.
bool Reserve(Exchange* x, uint64_t need) {
  std::string& body = x->resp.body;
  if (x->limit && need > x->limit) return false;
  if (!x->sized && x->limit) {
    x->sized = true;
    curl_off_t announced = -1;
    x->api->easy_getinfo(x->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0) {
      if (static_cast<uint64_t>(announced) > x->limit) return false;
      if (static_cast<uint64_t>(announced) >= need) {
        if (static_cast<uint64_t>(announced) > body.capacity()) Regrow(body, announced);
        return true;
      }
    }
  }
  if (need <= body.capacity()) return true;
  uint64_t want = std::max<uint64_t>(need, 2 * uint64_t{body.capacity()});
  if (x->limit) {
    want = std::min(want, x->limit);
    if (want > kDoublingUpTo && x->limit <= body.max_size() && !x->limit_unavailable) {
      try {
        Regrow(body, x->limit);
        return true;
      } catch (const std::bad_alloc&) {
        // Not that much address space to be had: grow as needed after all.
        x->limit_unavailable = true;
      }
    }
  }
  Regrow(body, want);
  return true;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t len = size * n;
  // Returning short makes curl stop with CURLE_WRITE_ERROR; no exception may cross into curl.
  try {
    if (!Reserve(x, uint64_t{x->resp.body.size()} + len)) {
      x->too_large = true;
      return 0;
    }
    x->resp.body.append(data, len);
  } catch (const std::bad_alloc&) {
    x->no_memory = true;
    return 0;
  }
  return len;
}

// Called once per header line of every response curl reads (interim ones and followed redirects
// included); a status line starts the record over so only the final response remains.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    x->awaiting_reply = false;
    x->final_header_section = false;
    Response& r = x->resp;
    x->fields.clear();
    r.body.clear();
    x->sized = false;
    std::string_view rest = base::TrimSpace(line);
    size_t sp = rest.find(' ');
    r.proto = std::string(rest.substr(0, sp));
    rest = sp == std::string_view::npos ? "" : rest.substr(sp + 1);
    sp = rest.find(' ');
    std::string_view code = rest.substr(0, sp);
    std::from_chars(code.data(), code.data() + code.size(), r.status_code);
    r.reason = sp == std::string_view::npos ? "" : std::string(base::TrimSpace(rest.substr(sp + 1)));
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    // The empty line that ends a header section (or, after a body, its trailer fields).
    if (x->StatusLineCame() && (x->resp.status_code < 100 || x->resp.status_code >= 200)) x->final_header_section = true;
    return line.size();
  }
  std::string_view field = base::TrimSpace(line);
  if (field.empty()) return line.size();
  if ((line.front() == ' ' || line.front() == '\t') && !x->fields.empty()) {
    // An obsolete folded continuation of the previous field.
    x->fields.back().second += ' ';
    x->fields.back().second += field;
    return line.size();
  }
  size_t colon = field.find(':');
  if (colon == std::string_view::npos) return line.size();
  x->fields.emplace_back(std::string(base::TrimSpace(field.substr(0, colon))),
                         std::string(base::TrimSpace(field.substr(colon + 1))));
  return line.size();
}

// Called before each request curl sends within one perform, once the connection for it is
// there and before a byte of the request is written. A second one with no reply read to the first
// is curl sending the same request again on a fresh connection, because a kept-alive one ended
// before its reply: the service may well have acted on it, so the call fails instead, with what
// the first attempt got (nothing at all, when curl recorded no error for it).
// The call's first request about to go out on a kept-alive connection that has ended is stopped
// before it is written; curl then drops that connection, and the call is made again on a fresh one.
int OnRequest(void* user, char* peer_ip, char*, int peer_port, int local_port) {
  auto* x = static_cast<Exchange*>(user);
  if (x->awaiting_reply) {
    x->resend_refused = true;
    x->lost_reply = x->errbuf;
    return CURL_PREREQFUNC_ABORT;
  }
  long connects = 0;
  if (x->requests == 0 && x->api->easy_getinfo(x->handle, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK &&
      connects == 0 && EndedWhileIdle(peer_ip, peer_port, local_port)) {
    x->connection_ended = true;
    return CURL_PREREQFUNC_ABORT;
  }
  x->requests++;
  x->awaiting_reply = true;
  x->final_header_section = false;
  return CURL_PREREQFUNC_OK;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool IsFieldValue(std::string_view s) {
  for (unsigned char c : s) {
    if (c == '\r' || c == '\n' || c == 0) return false;
  }
  return true;
}

// "Get", "Post": the method as the error texts of the HTTP layer show it.
std::string TitleMethod(std::string_view m) {
  std::string out;
  for (size_t i = 0; i < m.size(); i++) {
    char c = m[i];
    if (i > 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    out += c;
  }
  return out;
}

}  // namespace

base::Status Init() {
  curl::StartLoad();
  return {};
}

base::Result<Response> CurlTransport::RoundTrip(const Request& req) const {
  auto fail = [&](std::string_view why) {
    return base::Fail(fmt::format("{} {}: {}", TitleMethod(req.method), base::Quote(req.url), why));
  };
  if (!IsToken(req.method)) return base::Fail("net/http: invalid method " + base::Quote(req.method));
  ARV_TRY(URL url, ParseURL(req.url));
  auto loaded = curl::Get();
  if (!loaded) return fail(loaded.error().message());
  const curl::Api& api = **loaded;

  std::unique_ptr<curl_slist, ListDeleter> list(nullptr, ListDeleter{&api});
  auto add = [&](const std::string& line) -> bool {
    curl_slist* next = api.slist_append(list.get(), line.c_str());
    if (!next) return false;
    list.release();
    list.reset(next);
    return true;
  };
  for (const auto& [name, value] : req.headers) {
    if (!IsToken(name)) return base::Fail("net/http: invalid header field name " + base::Quote(name));
    if (!IsFieldValue(value)) {
      return base::Fail("net/http: invalid header field value for " + base::Quote(name));
    }
    // "Name;" is curl's way to send a field with an empty value ("Name:" would remove it).
    if (!add(value.empty() ? name + ";" : name + ": " + value)) return fail("out of memory");
  }
  // Keep curl from adding headers of its own that change the exchange.
  if (!req.headers.Has("Expect")) add("Expect:");
  if (req.body && !req.headers.Has("Content-Type")) add("Content-Type:");
  if (req.close_connection) add("Connection: close");

  CURL* h = ThreadHandle(api);
  if (!h) return fail("curl_easy_init failed");

  uint64_t limit = settings_.max_body_bytes;
  if (req.max_body_bytes && (!limit || req.max_body_bytes < limit)) limit = req.max_body_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Exchange x{.api = &api, .handle = h, .limit = limit, .errbuf = errbuf};
  api.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Paths go out as built: no dot-segment removal can change which resource a call names.
  api.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, settings_.follow_redirects ? 1L : 0L);
  api.easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(settings_.max_redirects));
  api.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.ca_file.empty()) api.easy_setopt(h, CURLOPT_CAINFO, settings_.ca_file.c_str());
  if (settings_.connect_timeout_ms > 0) {
    api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  }
  if (settings_.timeout_ms > 0) api.easy_setopt(h, CURLOPT_TIMEOUT_MS, settings_.timeout_ms);
  // Loopback traffic never goes through a proxy from the environment.
  if (IsLoopbackHost(url.host)) api.easy_setopt(h, CURLOPT_PROXY, "");
  // "localhost" counts as loopback, so it is never left to the resolver, whose answer could be
  // any address: it connects to 127.0.0.1 or ::1 only.
  std::unique_ptr<curl_slist, ListDeleter> pinned(nullptr, ListDeleter{&api});
  if (IsLocalhostName(url.host)) {
    int port = url.port ? url.port : (url.scheme == "https" ? 443 : 80);
    pinned.reset(api.slist_append(nullptr, fmt::format("localhost:{}:127.0.0.1,[::1]", port).c_str()));
    if (!pinned) return fail("out of memory");
    api.easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
  }
  // A request goes out once. A libcurl without the pre-request hook (before 7.80) resends on a
  // fresh connection unseen, so there no connection is kept for the next call.
  bool hooked = api.easy_setopt(h, CURLOPT_PREREQFUNCTION, OnRequest) == CURLE_OK &&
                api.easy_setopt(h, CURLOPT_PREREQDATA, &x) == CURLE_OK;
  if (req.close_connection || !hooked) api.easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);

  if (req.method == "HEAD") {
    api.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (req.body || req.method == "POST") {
    std::string_view body = req.body ? req.body->view() : std::string_view();
    api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Never a null pointer, even for no bytes: that would make curl ask for a read callback.
    api.easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    if (req.method != "POST") api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else {
    api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (req.method != "GET") api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  api.easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  api.easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  api.easy_setopt(h, CURLOPT_WRITEDATA, &x);
  api.easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  api.easy_setopt(h, CURLOPT_HEADERDATA, &x);

  CURLcode rc = api.easy_perform(h);
  Remember(api, h);
  if (x.connection_ended) {
    // None of the request went out: it goes out now, once, on a connection of its own.
    x = Exchange{.api = &api, .handle = h, .limit = limit, .errbuf = errbuf};
    errbuf[0] = 0;
    api.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    rc = api.easy_perform(h);
    Remember(api, h);
  }
  // The handle outlives this call: drop every pointer into this frame.
  api.easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  api.easy_setopt(h, CURLOPT_RESOLVE, nullptr);
  api.easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (x.too_large) return fail(fmt::format("response body larger than {} bytes", x.limit));
  if (x.no_memory) return fail("out of memory for the response body");
  // Nothing recorded: the connection ended without a byte of reply, which curl reports in these
  // words when it happens on a fresh connection.
  if (x.resend_refused) return fail(x.lost_reply.empty() ? "Empty reply from server" : x.lost_reply);
  // The connection ended inside a header section, or after an interim response, which curl takes
  // for a complete reply or for none at all.
  if ((rc == CURLE_OK || (rc == CURLE_GOT_NOTHING && x.StatusLineCame())) && !x.final_header_section) {
    return fail("unexpected EOF");
  }
  if (rc != CURLE_OK) return fail(errbuf[0] ? errbuf : api.easy_strerror(rc));

  Response& r = x.resp;
  for (auto& [name, value] : x.fields) r.headers.Add(std::move(name), std::move(value));
  long code = 0;
  api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  r.status_code = static_cast<int>(code);
  if (r.reason.empty()) r.reason = std::string(StatusText(r.status_code));
  r.status = r.reason.empty() ? std::to_string(r.status_code) : fmt::format("{} {}", r.status_code, r.reason);
  return std::move(r);
}

}  // namespace net
