/*
 * Parses absolute http and https URLs into the parts callers check, tells loopback hosts apart
 * from names left to the resolver, and percent-encodes path segments. ParseURL checks in a fixed
 * order: bytes, scheme, fragment, path and query, credentials, host, then port. Each failure
 * returns an error that quotes the whole URL and gives the reason.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

#include "base/format.h"
#include "net/http.h"

namespace net {
namespace {

// Folds ASCII letters only and leaves every other byte as it is, so "LocalHost" becomes
// "localhost".
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

base::Error BadURL(std::string_view url, std::string_view why) {
  return base::Error("parse " + base::Quote(url) + ": " + std::string(why));
}

}  // namespace

base::Result<URL> ParseURL(std::string_view text) {
  // Any blank, control byte or DEL fails here, even one inside the fragment; bytes from 0x80 up
  // pass this check.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return base::Fail(BadURL(text, "invalid character in URL"));
  }
  size_t colon = text.find("://");
  // A separator at position zero, as in "://h", leaves no scheme at all.
  if (colon == std::string_view::npos || colon == 0) {
    return base::Fail(BadURL(text, "missing scheme"));
  }
  URL u;
  u.scheme = Lower(text.substr(0, colon));
  if (u.scheme != "http" && u.scheme != "https") {
    return base::Fail(BadURL(text, "unsupported protocol scheme " + base::Quote(u.scheme)));
  }
  std::string_view rest = text.substr(colon + 3);
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t auth_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? "" : rest.substr(auth_end);
  if (size_t q = tail.find('?'); q != std::string_view::npos) {
    u.query = std::string(tail.substr(q + 1));
    tail = tail.substr(0, q);
  }
  u.path = std::string(tail);

  // Credentials in a URL would be sent along with every request; the client takes none this way.
  if (authority.find('@') != std::string_view::npos) {
    return base::Fail(BadURL(text, "user information in URL is not supported"));
  }
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return base::Fail(BadURL(text, "missing ']' in host"));
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return base::Fail(BadURL(text, "invalid port"));
      port = after.substr(1);
    }
    in6_addr a6;
    if (inet_pton(AF_INET6, u.host.c_str(), &a6) != 1) {
      return base::Fail(BadURL(text, "invalid IPv6 host"));
    }
  } else {
    // The last colon splits host from port; an unbracketed "::1" leaves host ":", which fails the
    // character check below.
    size_t c = authority.rfind(':');
    u.host = std::string(authority.substr(0, c));
    if (c != std::string_view::npos) port = authority.substr(c + 1);
    for (char ch : u.host) {
      bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                ch == '.' || ch == '_';
      if (!ok) return base::Fail(BadURL(text, "invalid character in host name"));
    }
  }
  if (u.host.empty()) return base::Fail(BadURL(text, "missing host"));
  if (!port.empty() || authority.ends_with(':')) {
    int p = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    // The parse must consume every character and land in 1..65535, so "80x", "0" and "65536" all
    // fail.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || p < 1 || p > 65535) {
      return base::Fail(BadURL(text, "invalid port " + base::Quote(port)));
    }
    u.port = p;
  }
  return u;
}

bool IsLocalhostName(std::string_view host) { return Lower(host) == "localhost"; }

bool IsLoopbackHost(std::string_view host) {
  // Any other name, "localhost." among them, goes to the resolver, which may answer anything.
  if (IsLocalhostName(host)) return true;
  std::string h = Lower(host);
  in_addr a4;
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6;
  if (inet_pton(AF_INET6, h.c_str(), &a6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    // Byte 12 is the first octet of the embedded IPv4 address, as in ::ffff:127.0.0.1.
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
  }
  return false;
}

std::string EscapePathSegment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Reading each byte as unsigned keeps c >> 4 within 0..15 for bytes above 0x7f. A "/" (0x2F)
  // becomes "%2F" and a space becomes "%20".
  for (unsigned char c : s) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace net
