/*
 * RawServer's constructor binds port 0 on loopback so the kernel picks a free port, which
 * getsockname then reads. It listens and starts Serve on its own thread. Serve accepts one
 * connection, reads one request, stores it under mu_, sends the reply and closes. The destructor's
 * shutdown wakes an accept that no client reached, so the join can return.
 */
#include "testsupport/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

RawServer::RawServer(std::string reply) : reply_(std::move(reply)) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::abort();
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
  shutdown(fd_, SHUT_RDWR);  // ends an accept that is still waiting
  thread_.join();
  close(fd_);
}

void RawServer::Serve() {
  int c = accept(fd_, nullptr, nullptr);
  if (c < 0) return;
  std::string got;
  char buf[4096];
  size_t want = std::string::npos;
  while (want == std::string::npos || got.size() < want) {
    ssize_t n = recv(c, buf, sizeof buf, 0);
    // A closed or failed connection ends reading with whatever has arrived.
    if (n <= 0) break;
    got.append(buf, n);
    size_t end = got.find("\r\n\r\n");
    if (want == std::string::npos && end != std::string::npos) {
      size_t cl = got.find("\r\nContent-Length: ");
      // The 18 skips "\r\nContent-Length: ". For a head ending at offset 100 with length 5, want
      // is 100+4+5 = 109. Only that exact spelling, found before the blank line, counts.
      want = end + 4 + (cl != std::string::npos && cl < end ? std::strtoul(got.c_str() + cl + 18, nullptr, 10) : 0);
    }
  }
  {
    std::lock_guard lock(mu_);
    request_ = got;
  }
  ssize_t w = send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
  (void)w;
  close(c);
}

}  // namespace testsupport
