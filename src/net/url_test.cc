/*
 * Checks URL parsing, loopback-host classification and path-segment escaping against fixed tables
 * of inputs and their expected results.
 */
#include <gtest/gtest.h>

#include "net/http.h"

namespace net {
namespace {

TEST(ParseURL, Accepts) {
  // Each accepted case shows one parsing rule: the scheme is lowercased, a missing port reads as
  // 0, brackets are stripped from an IPv6 host, the fragment is dropped, dot segments stay as
  // written, and a query may follow the host directly.
  struct Case {
    const char* in;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
  } cases[] = {
      {"https://api.example.com", "https", "api.example.com", 0, "", ""},
      {"HTTP://127.0.0.1:8080/v1/", "http", "127.0.0.1", 8080, "/v1/", ""},
      {"http://[::1]:99/a/../b?x=1#frag", "http", "::1", 99, "/a/../b", "x=1"},
      {"https://h?q", "https", "h", 0, "", "q"},
  };
  for (const auto& c : cases) {
    auto u = ParseURL(c.in);
    // The streamed message is built only when the assertion fails, so u.error() is reached only
    // for a failed parse.
    ASSERT_TRUE(u) << c.in << ": " << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->port, c.port) << c.in;
    EXPECT_EQ(u->path, c.path) << c.in;
    EXPECT_EQ(u->query, c.query) << c.in;
  }
}

TEST(ParseURL, Rejects) {
  // Rejected: no scheme, schemes other than http and https, an empty host, port 0, ports above
  // 65535, empty or non-numeric ports, user info, spaces, broken or invalid brackets, control
  // bytes and a percent-escaped host.
  for (const char* in : {"", "api.example.com/x", "://h", "ftp://h/", "file:///etc/passwd", "http://", "http://:80/",
                         "http://h:0/", "http://h:70000/", "http://h:x/", "http://h:/", "http://user:pw@h/",
                         "http://h /", "http://h/a b", "http://[::1/", "http://[zz]/", "http://h\n/", "http://h%2f/"}) {
    EXPECT_FALSE(ParseURL(in)) << in;
  }
}

TEST(IsLoopbackHost, Table) {
  for (const char* h : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "LocalHost", "LOCALHOST", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(IsLoopbackHost(h)) << h;
  }
  // Names other than "localhost" itself are the resolver's to answer, with any address.
  for (const char* h : {"", "128.0.0.1", "10.0.0.1", "::2", "localhost.", "LocalHost.", "localhost..",
                        ".localhost", "localhost.localdomain", "ip6-localhost", "localhost.example.com",
                        "127.0.0.1.nip.io", "127.0.0.1.", "0.0.0.0", "2130706433", "0x7f.0.0.1", "0177.0.0.1",
                        "127.1", "127.0.1"}) {
    // Only full four-part dotted decimal counts as an address, so whole-number, hex, octal and
    // shortened forms fail.
    EXPECT_FALSE(IsLoopbackHost(h)) << h;
  }
  // IsLocalhostName compares the name alone, ignoring case; it matches no address and no trailing
  // dot.
  EXPECT_TRUE(IsLocalhostName("Localhost"));
  EXPECT_FALSE(IsLocalhostName("localhost."));
  EXPECT_FALSE(IsLocalhostName("127.0.0.1"));
}

// Letters, digits and "-._~" pass through; every other byte, '/' and '%' included, becomes %XX in
// uppercase hex, one escape per byte.
TEST(EscapePathSegment, KeepsOnlyUnreserved) {
  EXPECT_EQ(EscapePathSegment("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(EscapePathSegment("1.0/x"), "1.0%2Fx");
  EXPECT_EQ(EscapePathSegment("a b?c#d%e+f"), "a%20b%3Fc%23d%25e%2Bf");
  EXPECT_EQ(EscapePathSegment("\xc3\xa9\x01"), "%C3%A9%01");
  EXPECT_EQ(EscapePathSegment(""), "");
}

}  // namespace
}  // namespace net
