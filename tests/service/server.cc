#include "tests/service/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/format.h"
#include "lib/api/json.h"
#include "net/http.h"
#include "platform/platform.h"
#include "tests/service/routes.h"

namespace servicedouble {
namespace {

constexpr std::string_view kControlPrefix = "/_double/";

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> out;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    size_t slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool SameAddress(const sockaddr_in& a, const std::string& ip, int port) {
  char text[INET_ADDRSTRLEN] = {0};
  return a.sin_family == AF_INET && inet_ntop(AF_INET, &a.sin_addr, text, sizeof text) && ip == text &&
         ntohs(a.sin_port) == port;
}

// Writes `bytes` on the connections of this process whose own end is local_ip:local_port and whose
// other end is `peer` (any, when unset), then shuts them down both ways; whether there was one.
// httplib does not hand out its sockets, so they are found by their addresses; a reply httplib then
// writes to one fails, and it closes the connection.
bool EndConnections(const std::string& local_ip, int local_port,
                    std::optional<std::pair<std::string, int>> peer = std::nullopt, std::string_view bytes = {}) {
  bool found = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    std::string name = entry.path().filename();
    std::from_chars(name.data(), name.data() + name.size(), fd);
    sockaddr_in own{}, other{};
    socklen_t n = sizeof own;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&own), &n) != 0 ||
        !SameAddress(own, local_ip, local_port)) {
      continue;
    }
    n = sizeof other;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&other), &n) != 0) continue;  // not connected
    if (peer && !SameAddress(other, peer->first, peer->second)) continue;
    for (size_t at = 0; at < bytes.size();) {
      ssize_t sent = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (sent <= 0) break;
      at += static_cast<size_t>(sent);
    }
    shutdown(fd, SHUT_RDWR);
    found = true;
    if (peer) break;
  }
  return found;
}

}  // namespace

std::string Unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string SHA256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  return base::Hex(std::string_view(reinterpret_cast<const char*>(md), n));
}

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (net::EqualFold(k, name)) return v;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (net::EqualFold(k, name)) return true;
  }
  return false;
}

std::string Call::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

std::string Call::Query(std::string_view name) const {
  std::string_view target = req.target;
  size_t q = target.find('?');
  if (q == std::string_view::npos) return "";
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    if (Unescape(pair.substr(0, eq), true) == name) {
      return eq == std::string_view::npos ? "" : Unescape(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return "";
}

const ChannelRecord* State::FindChannel(std::string_view app, std::string_view name) const {
  for (const auto& [sid, c] : channels) {
    if (c.app == app && c.channel.Name == name) return &c;
  }
  return nullptr;
}

const api::Release* State::FindRelease(std::string_view app, std::string_view version) const {
  for (const auto& [sid, r] : releases) {
    if (r.App.SID == app && r.Version == version) return &r;
  }
  return nullptr;
}

api::Release State::Shown(const api::Release& r) const {
  api::Release out = r;
  if (auto it = apps.find(r.App.SID); it != apps.end()) out.App = it->second;
  return out;
}

namespace {

// The counter part of a SID the double made ("asst_12" -> 12): the order in which they were made.
// The maps sort SIDs as text, which puts "asst_10" before "asst_9".
int SIDCounter(std::string_view sid) {
  int n = 0;
  size_t at = sid.rfind('_');
  if (at != std::string_view::npos) std::from_chars(sid.data() + at + 1, sid.data() + sid.size(), n);
  return n;
}

}  // namespace

std::vector<api::Asset> State::AssetsOf(std::string_view release) const {
  std::vector<api::Asset> out;
  for (const auto& [sid, a] : assets) {
    if (a.Release.SID == release) out.push_back(a);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const api::Asset& a, const api::Asset& b) { return SIDCounter(a.SID) < SIDCounter(b.SID); });
  return out;
}

std::vector<api::Release> State::PublishedTo(std::string_view channel) const {
  std::vector<api::Release> out;
  for (const auto& [sid, r] : releases) {
    auto to = published_to.find(sid);
    if (r.State == dov::ReleaseState_published && to != published_to.end() && to->second.contains(channel)) {
      out.push_back(Shown(r));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const api::Release& a, const api::Release& b) { return SIDCounter(a.SID) > SIDCounter(b.SID); });
  return out;
}

struct Server::Impl {
  struct CompiledRoute {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };
  struct ActiveFault {
    Fault fault;
    std::regex path;
  };

  // What a matching fault does with a request: nothing, a reply of its own, or handling it and then
  // writing `bytes` in place of the reply before the connection is closed.
  struct FaultAction {
    enum { kNone, kReplied, kCloseAfterHandling } kind = kNone;
    std::string bytes;
  };
  // A kept-alive connection between a reply and its next request, by its client's port.
  struct IdleConnection {
    std::chrono::steady_clock::time_point since;
    std::string local_ip;
    int local_port = 0;
    std::string client_ip;
  };

  Impl(Server& s, Options o) : self(s), opts(std::move(o)) {}
  void Dispatch(const httplib::Request& req, Blob body, httplib::Response& res);
  void Serve(const httplib::Request& req, const std::string& path, Blob body, httplib::Response& res);
  FaultAction ApplyFault(const std::string& method, const std::string& path, httplib::Response& res);
  bool Idling() const { return opts.keep_alive && opts.idle_timeout.count() > 0; }
  // A reply went out (it starts the connection's idle time) or a request came in (it ends it).
  void Replied(const httplib::Request& req);
  void Busy(int client_port);
  // Ends the connections that stayed idle past the time-out, until Stop().
  void WatchIdle();

  Server& self;
  Options opts;
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  int port = 0;
  std::vector<CompiledRoute> routes;
  // With the server's Lock() held.
  std::vector<RecordedRequest> log;
  std::vector<ActiveFault> faults;
  // With idle_mu held.
  mutable std::mutex idle_mu;
  mutable std::condition_variable idle_cv;  // an idle connection came or was ended, or Stop()
  std::map<int, IdleConnection> idle;
  std::set<int> closed_by_fault;  // connections a fault ended, which take no idle time
  std::vector<int> idle_ended;
  bool idle_stop = false;
  std::thread idle_thread;
};

Server::Server(Options opts) : impl_(std::make_unique<Impl>(*this, std::move(opts))) { routes::InstallAll(*this); }

Server::~Server() { Stop(); }

namespace {

// Reads a body into memory of the announced length, so that an uploaded binary of several MB is
// received without growing and copying its buffer again and again; from 1 MiB up into huge pages.
// More bytes than announced are still kept.
Blob ReadBody(const httplib::ContentReader& read, size_t announced) {
  constexpr size_t kMaxReserve = size_t{256} << 20;
  announced = std::min(announced, kMaxReserve);
  if (announced >= (size_t{1} << 20)) {
    if (auto large = platform::LargeBuffer::Allocate(announced)) {
      size_t len = 0;
      std::string more;
      read([&](const char* data, size_t n) {
        size_t fit = std::min(n, large->size() - len);
        std::memcpy(large->data() + len, data, fit);
        len += fit;
        more.append(data + fit, n - fit);
        return true;
      });
      large->Truncate(len);
      if (more.empty()) return std::make_shared<const Bytes>(std::move(*large));
      return std::make_shared<const Bytes>(std::string(large->view()) + more);
    }
  }
  std::string body;
  body.reserve(announced);
  platform::PrefaultForWrite(body.data(), body.capacity());
  read([&body](const char* data, size_t n) {
    body.append(data, n);
    return true;
  });
  return std::make_shared<const Bytes>(std::move(body));
}

// The listener's one socket option. SO_REUSEADDR lets a restarted double take back a port still in
// TIME_WAIT; on Linux it never lets two listeners share a port, which SO_REUSEPORT (httplib's
// default) would: a second double would start without complaint and the two would split the
// requests between two states.
void ReuseAddress(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why 127.0.0.1:port cannot be listened on, as the system says when asked again (httplib only says
// that it could not); empty when it now can.
std::string ListenFailure(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::system_category().message(errno);
  ReuseAddress(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string why;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    why = std::system_category().message(errno);
  }
  close(fd);
  return why;
}

}  // namespace

void Server::Route(std::string method, std::string pattern, Handler h) {
  impl_->routes.push_back({std::move(method), SplitPath(pattern), std::move(h)});
}

base::Status Server::Start() {
  Impl& d = *impl_;
  if (d.http) return base::Fail("service double: already started");
  if (!d.opts.tls_cert_file.empty() || !d.opts.tls_key_file.empty()) {
    auto tls = std::make_unique<httplib::SSLServer>(d.opts.tls_cert_file.c_str(), d.opts.tls_key_file.c_str());
    if (!tls->is_valid()) return base::Fail("service double: cannot load the TLS certificate or key");
    d.http = std::move(tls);
  } else {
    d.http = std::make_unique<httplib::Server>();
  }
  // One request per connection unless asked: parallel clients then never starve the pool.
  d.http->set_keep_alive_max_count(d.opts.keep_alive ? 1000 : 1);
  if (d.Idling()) {
    // httplib's own idle limit, which closes without a byte, comes well after the double's.
    d.http->set_keep_alive_timeout(std::chrono::ceil<std::chrono::seconds>(d.opts.idle_timeout).count() + 60);
    d.http->set_logger([&d](const httplib::Request& req, const httplib::Response&) { d.Replied(req); });
  }
  d.http->new_task_queue = [] { return new httplib::ThreadPool(32); };
  auto dispatch = [&d](const httplib::Request& req, httplib::Response& res) {
    d.Dispatch(req, std::make_shared<const Bytes>(req.body), res);
  };
  auto with_body = [&d](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    std::string length = req.get_header_value("Content-Length");
    size_t n = 0;
    std::from_chars(length.data(), length.data() + length.size(), n);
    d.Dispatch(req, ReadBody(read, n), res);
  };
  const std::string any = R"([\s\S]*)";
  d.http->Get(any, dispatch);
  d.http->Post(any, with_body);
  d.http->Put(any, with_body);
  d.http->Delete(any, with_body);
  d.http->Patch(any, with_body);
  d.http->Options(any, dispatch);
  if (d.opts.port < 0 || d.opts.port > 65535) {
    d.http.reset();
    return base::Fail(fmt::format("service double: port {} is not one of 0 to 65535", d.opts.port));
  }
  d.http->set_socket_options(ReuseAddress);
  if (d.opts.port == 0) {
    d.port = d.http->bind_to_any_port("127.0.0.1");
  } else {
    d.port = d.http->bind_to_port("127.0.0.1", d.opts.port) ? d.opts.port : -1;
  }
  if (d.port <= 0) {
    d.http.reset();
    std::string why = ListenFailure(d.opts.port);
    return base::Fail(
        fmt::format("service double: cannot bind 127.0.0.1:{}{}{}", d.opts.port, why.empty() ? "" : ": ", why));
  }
  d.thread = std::thread([&d] {
    // A reply written to a connection that a fault closed fails with EPIPE instead of ending the
    // process; the pool's threads, started from this one, inherit the mask.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    d.http->listen_after_bind();
  });
  // A stop() that came before the loop runs would be lost.
  while (!d.http->is_running()) std::this_thread::yield();
  if (d.Idling()) {
    d.idle_stop = false;
    d.idle_thread = std::thread([&d] { d.WatchIdle(); });
  }
  return {};
}

void Server::Stop() {
  Impl& d = *impl_;
  if (!d.http) return;
  {
    std::lock_guard lock(d.idle_mu);
    d.idle_stop = true;
  }
  d.idle_cv.notify_all();
  if (d.idle_thread.joinable()) d.idle_thread.join();
  d.http->stop();
  // httplib would wait out the idle time of each kept-alive connection.
  if (d.opts.keep_alive) EndConnections("127.0.0.1", d.port);
  if (d.thread.joinable()) d.thread.join();
  d.http.reset();
}

std::string Server::BaseURL() const {
  bool tls = !impl_->opts.tls_cert_file.empty();
  return fmt::format("{}://127.0.0.1:{}", tls ? "https" : "http", impl_->port);
}

int Server::Port() const { return impl_->port; }

api::App Server::AddApp(std::string sid, std::string name, std::string slug) {
  auto lock = Lock();
  api::App a;
  a.SID = sid.empty() ? state_.NewSID("app") : std::move(sid);
  a.Name = name.empty() ? a.SID : std::move(name);
  a.Slug = slug.empty() ? a.Name : std::move(slug);
  a.Created = api::ISOTime::Now();
  state_.apps[a.SID] = a;
  return a;
}

api::Channel Server::AddChannel(const std::string& app, std::string name) {
  auto lock = Lock();
  api::Channel c;
  c.SID = state_.NewSID("chan");
  c.DownloadPageURL = BaseURL() + "/dl/" + net::EscapePathSegment(app) + "/" + net::EscapePathSegment(name);
  c.Name = std::move(name);
  state_.channels[c.SID] = {app, c};
  return c;
}

api::Release Server::AddRelease(const std::string& app, std::string version, dov::ReleaseState st) {
  auto lock = Lock();
  api::Release r;
  r.SID = state_.NewSID("rel");
  r.Title = "Release " + version;
  r.Version = std::move(version);
  r.State = st;
  r.App.SID = app;
  r.Created = api::ISOTime::Now();
  state_.releases[r.SID] = r;
  return state_.Shown(r);
}

api::Asset Server::AddAsset(const std::string& release, dov::OS os, dov::Arch arch, dov::GoARM goarm,
                            dov::ArchiveFormat format, std::string data) {
  auto lock = Lock();
  api::Asset a;
  a.SID = state_.NewSID("asst");
  a.OS = os;
  a.Arch = arch;
  a.GoARM = goarm;
  a.ArchiveFormat = format;
  a.Checksum = SHA256Hex(data);
  a.Size = static_cast<int64_t>(data.size());
  a.DownloadURL = BaseURL() + "/downloads/" + a.SID;
  if (auto it = state_.releases.find(release); it != state_.releases.end()) {
    a.Release = state_.Shown(it->second);
  } else {
    a.Release.SID = release;
  }
  a.Created = api::ISOTime::Now();
  state_.assets[a.SID] = a;
  state_.asset_data[a.SID] = std::make_shared<const Bytes>(std::move(data));
  return a;
}

void Server::SetToken(std::string token) {
  auto lock = Lock();
  state_.token = std::move(token);
}

std::vector<RecordedRequest> Server::Requests() const {
  auto lock = Lock();
  return impl_->log;
}

std::vector<RecordedRequest> Server::Requests(std::string_view method, const std::string& path_regex) const {
  std::regex re(path_regex);
  std::vector<RecordedRequest> out;
  auto lock = Lock();
  for (const auto& r : impl_->log) {
    if ((method.empty() || r.method == method) && std::regex_match(r.path, re)) out.push_back(r);
  }
  return out;
}

void Server::ClearRequests() {
  auto lock = Lock();
  impl_->log.clear();
}

void Server::InjectFault(Fault f) {
  std::regex re(f.path.empty() ? std::string(R"([\s\S]*)") : f.path);
  auto lock = Lock();
  impl_->faults.push_back({std::move(f), std::move(re)});
}

void Server::ClearFaults() {
  auto lock = Lock();
  impl_->faults.clear();
}

std::vector<int> Server::IdleEnded() const {
  std::lock_guard lock(impl_->idle_mu);
  return impl_->idle_ended;
}

bool Server::WaitIdleEnded(int client_port, std::chrono::milliseconds limit) const {
  Impl& d = *impl_;
  std::unique_lock lock(d.idle_mu);
  return d.idle_cv.wait_for(lock, limit, [&] {
    return client_port == 0 ? !d.idle_ended.empty()
                            : std::find(d.idle_ended.begin(), d.idle_ended.end(), client_port) != d.idle_ended.end();
  });
}

void Server::Impl::Replied(const httplib::Request& req) {
  {
    std::lock_guard lock(idle_mu);
    if (closed_by_fault.erase(req.remote_port)) return;
    idle[req.remote_port] = {std::chrono::steady_clock::now(), req.local_addr, req.local_port, req.remote_addr};
  }
  idle_cv.notify_all();
}

void Server::Impl::Busy(int client_port) {
  std::lock_guard lock(idle_mu);
  idle.erase(client_port);
}

void Server::Impl::WatchIdle() {
  std::unique_lock lock(idle_mu);
  while (!idle_stop) {
    auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::hours(1);
    for (auto it = idle.begin(); it != idle.end();) {
      auto due = it->second.since + opts.idle_timeout;
      if (due > now) {
        next = std::min(next, due);
        ++it;
        continue;
      }
      // One the client closed is gone already.
      const IdleConnection& c = it->second;
      if (EndConnections(c.local_ip, c.local_port, std::pair(c.client_ip, it->first), opts.idle_reply)) {
        idle_ended.push_back(it->first);
        idle_cv.notify_all();
      }
      it = idle.erase(it);
    }
    idle_cv.wait_until(lock, next);
  }
}

void ReplyJSON(httplib::Response& res, int status, std::string json) {
  res.status = status;
  res.set_content(std::move(json), "application/json");
}

void ReplyError(httplib::Response& res, int status, std::string message) {
  kit::ErrorResponse er;
  er.Errors.push_back({std::move(message), {}});
  ReplyJSON(res, status, kit::MarshalJSON(er));
}

Server::Impl::FaultAction Server::Impl::ApplyFault(const std::string& method, const std::string& path,
                                                   httplib::Response& res) {
  Fault f;
  {
    auto lock = self.Lock();
    auto it = std::find_if(faults.begin(), faults.end(), [&](const ActiveFault& a) {
      return a.fault.times != 0 && (a.fault.method.empty() || a.fault.method == method) &&
             std::regex_match(path, a.path);
    });
    if (it == faults.end()) return {};
    if (it->fault.times > 0) it->fault.times--;
    f = it->fault;
  }
  if (f.delay.count() > 0) std::this_thread::sleep_for(f.delay);
  if (f.delay_only) return {};
  if (f.close_without_reply || f.raw_reply) return {FaultAction::kCloseAfterHandling, f.raw_reply.value_or("")};
  if (!f.request_id.empty()) res.set_header("Request-Id", f.request_id);
  for (const auto& [k, v] : f.headers) res.set_header(k, v);
  res.status = f.status;
  if (f.drop_connection) {
    // Headers promise a body that never comes: the client sees the connection end mid-reply.
    res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
    return {FaultAction::kReplied};
  }
  if (f.body) {
    res.set_content(*f.body, f.content_type.empty() ? "text/html; charset=utf-8" : f.content_type);
  } else {
    res.set_content(kit::MarshalJSON({f.errors}), f.content_type.empty() ? "application/json" : f.content_type);
  }
  return {FaultAction::kReplied};
}

void Server::Impl::Dispatch(const httplib::Request& req, Blob body, httplib::Response& res) {
  std::string path = req.target.substr(0, req.target.find('?'));
  bool control = path.starts_with(kControlPrefix);
  if (Idling()) Busy(req.remote_port);
  if (!control) {
    RecordedRequest rec{req.method, req.target, path, {}, Body(body), req.remote_port};
    for (const auto& [k, v] : req.headers) {
      // httplib adds these itself; they were not sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      rec.headers.emplace_back(k, v);
    }
    auto lock = self.Lock();
    log.push_back(std::move(rec));
  }
  FaultAction fault = control ? FaultAction{} : ApplyFault(req.method, path, res);
  if (fault.kind == FaultAction::kReplied) return;
  Serve(req, path, std::move(body), res);
  if (fault.kind == FaultAction::kCloseAfterHandling) {
    if (Idling()) {
      std::lock_guard lock(idle_mu);
      closed_by_fault.insert(req.remote_port);
    }
    EndConnections(req.local_addr, req.local_port, std::pair(req.remote_addr, req.remote_port), fault.bytes);
  }
}

void Server::Impl::Serve(const httplib::Request& req, const std::string& path, Blob body, httplib::Response& res) {
  std::string method = req.method == "HEAD" ? "GET" : req.method;
  std::vector<std::string> segs = SplitPath(path);
  bool path_matched = false;
  for (const CompiledRoute& r : routes) {
    std::map<std::string, std::string> params;
    bool ok = true;
    size_t i = 0;
    for (; i < r.segments.size() && ok; i++) {
      const std::string& want = r.segments[i];
      if (want.starts_with('*')) {
        std::string rest;
        for (size_t j = i; j < segs.size(); j++) rest += (j > i ? "/" : "") + segs[j];
        params[want.substr(1)] = Unescape(rest);
        i = segs.size();
        break;
      }
      if (i >= segs.size()) {
        ok = false;
      } else if (want.starts_with(':')) {
        params[want.substr(1)] = Unescape(segs[i]);
      } else {
        ok = want == segs[i];
      }
    }
    if (!ok || i != segs.size()) continue;
    path_matched = true;
    if (r.method != method) continue;
    r.handler(Call{req, body, std::move(params)}, res);
    return;
  }
  if (path_matched) {
    ReplyError(res, 405, "method not allowed");
  } else {
    ReplyError(res, 404, "not found");
  }
}

}  // namespace servicedouble
