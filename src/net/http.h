// A small HTTP client: one request in, one response out, over libcurl.
//
// Bodies are held in memory. Nothing here sets a time-out unless asked to, follows a redirect
// unless asked to, or turns TLS verification off (there is no switch for that).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace net {

// Starts loading libcurl on a background thread; later calls are no-ops. Not part of the
// program's start-up: a command that makes HTTP calls calls it first, so that the load overlaps
// its own work, and the other commands never load libcurl. A call that needs libcurl waits for the
// load (and starts it when Init() was never called); a load that failed makes every such call fail
// with the reason. Call it on the thread that will end the process (curl_api.cc tells why).
base::Status Init();

// Header fields in the order they were added. Names compare without regard to case.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of the field, or the empty text.
  std::string Get(std::string_view name) const;
  std::optional<std::string> Find(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name).has_value(); }

  // Replaces every earlier value of the field.
  void Set(std::string name, std::string value);
  void Add(std::string name, std::string value);
  void Del(std::string_view name);

  const std::vector<Field>& fields() const { return fields_; }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

bool EqualFold(std::string_view a, std::string_view b);

// What a request sends: text of its own, or bytes that live elsewhere (a whole binary), sent
// without a copy and kept alive by the body through `owner`.
class Body {
 public:
  Body(std::string text) : text_(std::move(text)) {}
  Body(const char* text) : text_(text) {}
  Body(std::shared_ptr<const void> owner, std::string_view bytes) : owner_(std::move(owner)), bytes_(bytes) {}

  std::string_view view() const { return owner_ ? bytes_ : std::string_view(text_); }
  size_t size() const { return view().size(); }

 private:
  std::string text_;
  std::shared_ptr<const void> owner_;
  std::string_view bytes_;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Sent with its length (never chunked). Unset: no body at all.
  std::optional<Body> body;
  // Ask for the connection to be closed after the reply and never reuse it.
  bool close_connection = false;
  // A reply body larger than this fails the call, as the transport's own limit does; the smaller
  // of the two holds. Zero: only the transport's.
  uint64_t max_body_bytes = 0;
};

struct Response {
  int status_code = 0;
  // Code and reason phrase, "404 Not Found"; the standard phrase when the reply carries none.
  std::string status;
  std::string reason;
  std::string proto;  // "HTTP/1.1", "HTTP/2"
  Headers headers;
  std::string body;
};

// The standard reason phrase of a status code, or the empty text for an unknown code.
std::string_view StatusText(int code);

struct Settings {
  // A PEM file of certificates to trust in place of the system's store (tests use their own CA).
  std::string ca_file;
  // Redirects are followed only when asked, at most max_redirects, and only to http and https.
  bool follow_redirects = false;
  int max_redirects = 10;
  // Zero means none. The tool sets none.
  long connect_timeout_ms = 0;
  long timeout_ms = 0;
  // A reply body larger than this fails the call; zero means no limit. The body's buffer never
  // grows past the limit, and a Content-Length sizes it at once; without one the buffer doubles
  // while small and then takes the whole limit, whose pages cost memory only as the body fills
  // them, so the body is never copied once large and memory never holds much more than it.
  uint64_t max_body_bytes = 0;
};

// Sends one request and returns its response. A status of 400 or more is a response, not an
// error: errors are failures to build, send or read the exchange.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual base::Result<Response> RoundTrip(const Request& req) const = 0;
};

// The libcurl transport. Safe to use from several threads at once: each call uses an easy handle
// of the calling thread, and the settings are read-only. A call reuses a connection that an
// earlier call of its thread left open, and sends its request once: when the connection ends
// before a reply, the call fails as on a fresh connection rather than sending the request again.
// A kept-alive HTTP/1 connection with anything to read on it before the request is written (a
// reply to no request, stray bytes, its end) was ended by the other side and is not used: the
// request goes out on a fresh connection instead, still once. A reply whose header section never
// ends fails the call ("unexpected EOF").
class CurlTransport : public Transport {
 public:
  explicit CurlTransport(Settings settings = {}) : settings_(std::move(settings)) {}
  base::Result<Response> RoundTrip(const Request& req) const override;
  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
};

// A client is a transport that can be swapped or wrapped (a layer that edits each outgoing
// request before passing it on). Copies share the transport.
class Client {
 public:
  Client() : transport_(std::make_shared<CurlTransport>()) {}
  explicit Client(Settings settings) : transport_(std::make_shared<CurlTransport>(std::move(settings))) {}
  explicit Client(std::shared_ptr<const Transport> transport) : transport_(std::move(transport)) {}

  base::Result<Response> Do(const Request& req) const { return transport_->RoundTrip(req); }

  const std::shared_ptr<const Transport>& transport() const { return transport_; }
  // Not synchronised with calls in flight on other threads.
  void SetTransport(std::shared_ptr<const Transport> t) { transport_ = std::move(t); }

 private:
  std::shared_ptr<const Transport> transport_;
};

// The parts of an absolute http or https URL that callers check.
struct URL {
  std::string scheme;  // lower case
  std::string host;    // without brackets for IPv6
  int port = 0;        // 0 when the URL names none
  std::string path;    // as written, not normalised
  std::string query;   // without "?"
};

// Parses an absolute http or https URL. Anything else (no scheme, another scheme, no host,
// blanks or control characters) is an error.
base::Result<URL> ParseURL(std::string_view url);

// Whether a host names this machine's loopback interface: an address in 127.0.0.0/8, ::1 (or
// ::ffff:127.x.x.x), or the name "localhost" itself in any case, which the transport resolves to
// loopback without asking the resolver. No other name passes, "localhost." included.
bool IsLoopbackHost(std::string_view host);

// Whether a host is the name "localhost" (any case, no trailing dot).
bool IsLocalhostName(std::string_view host);

// Percent-encodes a text as one path segment: every byte but ASCII letters, digits and "-._~".
std::string EscapePathSegment(std::string_view s);

}  // namespace net
