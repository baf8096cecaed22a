// A stand-in for the distribution service: a small HTTP server on 127.0.0.1 that keeps apps,
// channels, releases, assets, uploads, builds and publishings in memory, records every request
// and can be told to fail any route.
//
// This header is what tests and programs that run the double need. The route files
// (<name>_routes.cc beside this one) and tests that add routes of their own include
// tests/service/routes.h, which has the HTTP side. Route() is for before Start(); the rest may
// be called from any thread while the double serves.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/error.h"
#include "lib/api/records.h"
#include "lib/kit/errors.h"
#include "platform/platform.h"

namespace servicedouble {

// Request bytes: text, or for a large body (an uploaded binary) memory of huge pages that it was
// received into, which spares the double most of the cost of taking in several MB.
class Bytes {
 public:
  explicit Bytes(std::string text) : text_(std::move(text)) {}
  explicit Bytes(platform::LargeBuffer large) : large_(std::move(large)) {}
  std::string_view view() const { return large_.data() != nullptr ? large_.view() : std::string_view(text_); }
  size_t size() const { return view().size(); }
  friend bool operator==(const Bytes& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& o, const Bytes& b) { return o << b.view(); }

 private:
  std::string text_;
  platform::LargeBuffer large_;
};

// Shared by the request log, the handler, the upload and the assets made from it rather than
// copied: an uploaded binary is MB large.
using Blob = std::shared_ptr<const Bytes>;

// A request body as the log keeps it.
class Body {
 public:
  Body() = default;
  explicit Body(Blob b) : b_(std::move(b)) {}
  std::string_view view() const { return b_ ? b_->view() : std::string_view(); }
  operator std::string_view() const { return view(); }
  size_t size() const { return view().size(); }
  friend bool operator==(const Body& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& o, const Body& b) { return o << b.view(); }

 private:
  Blob b_;
};

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string path;    // the target without its query, still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;
  Body body;
  int remote_port = 0;  // the client's: requests with the same one came on one connection

  // The first value of a header, any case; empty when absent. (httplib drops empty values.)
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// A scripted failure. It hits requests whose method and path (the percent-encoded path, matched
// whole by the regular expression) match, `times` times (-1: every time).
struct Fault {
  std::string method;  // empty: any
  std::string path;    // empty: any
  int times = 1;

  std::chrono::milliseconds delay{0};  // wait first
  bool delay_only = false;             // then answer normally
  bool drop_connection = false;        // close the connection after the headers, no body
  // Handle the request as usual, then close the connection without a byte of reply: what a
  // client sees when a connection dies after the service acted and before it answered. The
  // reply fields below are unused.
  bool close_without_reply = false;
  // Handle the request as usual, then write these bytes as they are in place of the reply and
  // close the connection: a reply cut short, say. The reply fields below are unused. (Under TLS
  // they go out beneath it, not as a record.)
  std::optional<std::string> raw_reply;

  int status = 500;
  std::vector<kit::Error> errors;                            // written as the JSON error body
  std::optional<std::string> body;                           // a raw body instead (an HTML page, say)
  std::string content_type;                                  // default: application/json, or text/html for `body`
  std::string request_id;                                    // "Request-Id" header when set
  std::vector<std::pair<std::string, std::string>> headers;  // more reply headers ("Location")
};

struct UploadSlot {
  std::string id;
  std::string path;       // "uploads/<id>", what CreateAsset hands back
  std::string checksum;   // from CreateUpload
  std::string signature;  // the query parameter that stands in for a presigned URL's signature
  Blob data;              // set once the PUT arrived
  std::string content_type;
};

struct ChannelRecord {
  std::string app;  // the application's SID
  api::Channel channel;
};

// Everything the double knows. Guard with Server::Lock() or use Server::WithState().
struct State {
  // When set, a bearer token must equal it; otherwise any non-empty bearer token passes.
  std::string token;
  // Set: Seed leaves `token` as it is (the program's --token wins over every seed's "token").
  bool token_fixed = false;
  std::map<std::string, api::App> apps;           // by SID
  std::map<std::string, ChannelRecord> channels;  // by SID
  std::map<std::string, api::Release> releases;   // by SID
  std::map<std::string, api::Asset> assets;       // by SID
  std::map<std::string, UploadSlot> uploads;      // by path
  std::map<std::string, Blob> asset_data;         // asset SID -> uploaded bytes, never null
  std::vector<api::Build> builds;
  std::vector<api::Publishing> publishings;
  // Release SID -> the SIDs of the channels it was published to, by a publishing or by a build
  // asked for that channel: what the download pages list.
  std::map<std::string, std::set<std::string, std::less<>>> published_to;
  // The state a release takes when a build is asked for.
  dov::ReleaseState state_after_build = dov::ReleaseState_published;
  int next_id = 1;

  std::string NewSID(std::string_view prefix) { return std::string(prefix) + "_" + std::to_string(next_id++); }
  const ChannelRecord* FindChannel(std::string_view app, std::string_view name) const;
  const api::Release* FindRelease(std::string_view app, std::string_view version) const;
  // The release with its application filled in, as the API shows it.
  api::Release Shown(const api::Release& r) const;
  // The release's assets in the order they were made.
  std::vector<api::Asset> AssetsOf(std::string_view release) const;
  // The published releases of a channel, newest first.
  std::vector<api::Release> PublishedTo(std::string_view channel) const;
};

// A route's handler (tests/service/routes.h).
class Handler;

struct Options {
  int port = 0;  // 0: the system picks one
  // PEM files; both set: serve https.
  std::string tls_cert_file;
  std::string tls_key_file;
  // Serve many requests per connection rather than one. Stop() still ends idle connections.
  bool keep_alive = false;
  // With keep_alive: a connection that stays idle this long after a reply has `idle_reply` written
  // on it as it is and is then closed, as servers and proxies do when their keep-alive time runs
  // out (many write a "408 Request Timeout" first; under TLS the bytes go beneath it). Zero: idle
  // connections stay open.
  std::chrono::milliseconds idle_timeout{0};
  std::string idle_reply;
};

class Server {
 public:
  Server() : Server(Options{}) {}
  explicit Server(Options opts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own.
  base::Status Start();
  void Stop();
  // "http://127.0.0.1:<port>" (https with TLS).
  std::string BaseURL() const;
  int Port() const;

  // Registers a handler for "METHOD /a/:param/b". Patterns match the raw path segment by
  // segment; a last segment "*name" takes the rest of the path. Call before Start().
  void Route(std::string method, std::string pattern, Handler h);

  // ---- state
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock(mu_); }
  State& state() { return state_; }  // with Lock() held
  template <typename F>
  auto WithState(F&& f) {
    auto lock = Lock();
    return f(state_);
  }
  // State of a route file of its own (one T per Server), made on first use; with Lock() held.
  template <typename T>
  T& Extension() {
    auto& slot = extensions_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *std::static_pointer_cast<T>(slot);
  }

  // Seeding. Each returns what it made; "" as SID lets the double choose one.
  api::App AddApp(std::string sid, std::string name = "", std::string slug = "");
  api::Channel AddChannel(const std::string& app, std::string name);
  api::Release AddRelease(const std::string& app, std::string version,
                          dov::ReleaseState state = dov::ReleaseState_draft);
  // An asset already on the service, with its bytes; the checksum is computed from them.
  api::Asset AddAsset(const std::string& release, dov::OS os, dov::Arch arch, dov::GoARM goarm,
                      dov::ArchiveFormat format, std::string data);
  void SetToken(std::string token);

  // ---- request log (the control routes under /_double/ are not recorded)
  std::vector<RecordedRequest> Requests() const;
  // Those whose method matches (empty: any) and whose raw path matches the regex whole.
  std::vector<RecordedRequest> Requests(std::string_view method, const std::string& path_regex) const;
  void ClearRequests();

  // ---- faults
  void InjectFault(Fault f);
  void ClearFaults();

  // ---- connections ended for being idle (Options::idle_timeout)
  // Their clients' ports, in the order they were ended.
  std::vector<int> IdleEnded() const;
  // Waits until the connection from `client_port` (0: any) has been ended for being idle; false
  // when `limit` passed first.
  bool WaitIdleEnded(int client_port, std::chrono::milliseconds limit) const;

 private:
  // The HTTP side: the listener, its thread, the routes and the faults.
  struct Impl;

  std::unique_ptr<Impl> impl_;
  mutable std::mutex mu_;
  State state_;
  std::map<std::type_index, std::shared_ptr<void>> extensions_;
};

// Seeds from JSON: {"token":"t","apps":[{"id":"app_x","name":"n","slug":"s",
// "channels":["stable"],"releases":[{"version":"1.0","state":"published","channels":["stable"]}]}]}.
// A release's "channels" are those of its app that it was published to (its download pages).
// Its "token" replaces the state's, unless State::token_fixed.
base::Status Seed(Server& s, std::string_view json);

// Percent-decodes a path segment or query value ("+" stays as it is in paths).
std::string Unescape(std::string_view s, bool plus_is_space = false);

// Lower-case hexadecimal SHA-256.
std::string SHA256Hex(std::string_view data);

namespace routes {
// Defined by the <name>_routes.cc files; the build generates the call of every one of them.
void InstallAll(Server& s);
}  // namespace routes

}  // namespace servicedouble
