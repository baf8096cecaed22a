// Peak resident memory of one download whose length is not announced: a loopback server streams
// a chunked body in pieces of 1020 bytes, the client reads it under a body limit, and the kernel's
// high-water mark of this process (VmHWM, reset after start-up) gives what reading it cost.
//
//   net_download_rss BODY_BYTES LIMIT_BYTES
//
// Prints one line: the outcome, the resident memory before the download (the base) and at its
// peak, and the peak beyond the base against the limit (a body past it) or the body (one within).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "net/http.h"

namespace {

constexpr size_t kPiece = 1020;

long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Serves each connection one reply: a chunked body of the length the path names ("/123"), in
// pieces of kPiece bytes, then closes it. Stops writing when the client goes away.
void Serve(int listener) {
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r <= 0) break;
      head.append(buf, static_cast<size_t>(r));
    }
    size_t at = head.find(' ');
    unsigned long long left = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 2, nullptr, 10);
    // Many pieces to one send, so the server's system calls stay out of the way.
    std::string piece = "3fc\r\n" + std::string(kPiece, 'b') + "\r\n";
    std::string batch;
    for (int i = 0; i < 64; i++) batch += piece;
    constexpr std::string_view kHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    bool ok = SendAll(fd, kHead.data(), kHead.size());
    while (ok && left >= 64 * kPiece) {
      ok = SendAll(fd, batch.data(), batch.size());
      left -= 64 * kPiece;
    }
    while (ok && left > 0) {
      size_t n = left < kPiece ? static_cast<size_t>(left) : kPiece;
      char size[16];
      int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
      ok = SendAll(fd, size, static_cast<size_t>(len)) && SendAll(fd, piece.data() + 5, n) && SendAll(fd, "\r\n", 2);
      left -= n;
    }
    if (ok) SendAll(fd, "0\r\n\r\n", 5);
    ::close(fd);
  }
}

double MiB(long kib) { return static_cast<double>(kib) / 1024; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BODY_BYTES LIMIT_BYTES\n", argv[0]);
    return 2;
  }
  const unsigned long long body = std::strtoull(argv[1], nullptr, 10);
  const unsigned long long limit = std::strtoull(argv[2], nullptr, 10);

  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("listen");
    return 1;
  }
  std::thread(Serve, listener).detach();
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  if (!net::Init()) return 1;
  net::Client client(net::Settings{.max_body_bytes = limit});
  // A small download first, so that libcurl and its libraries are in the base.
  if (auto warm = client.Do({.url = base + "5000"}); !warm || warm->body.size() != 5000) {
    std::fprintf(stderr, "warm-up download failed\n");
    return 1;
  }
  // The high-water mark starts again from what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKiB("VmRSS:");

  std::string outcome;
  {
    auto got = client.Do({.url = base + std::to_string(body)});
    if (!got) {
      outcome = "refused (" + got.error().message().substr(got.error().message().find(": ") + 2) + ")";
    } else if (got->body.size() != body) {
      outcome = "short body";
    } else {
      outcome = "ok";
    }
  }
  const long peak = StatusKiB("VmHWM:");
  const double beyond = MiB(peak - before) * (1 << 20);
  std::printf("body %.0f MiB, limit %.0f MiB: %s; base %.1f MiB, peak %.1f MiB, peak/limit %.3f, ", body / 1048576.0,
              limit / 1048576.0, outcome.c_str(), MiB(before), MiB(peak), MiB(peak) * (1 << 20) / limit);
  if (body > limit) {
    std::printf("(peak - base)/limit %.3f\n", beyond / limit);
  } else {
    std::printf("(peak - base)/body %.3f\n", beyond / body);
  }
  return 0;
}
