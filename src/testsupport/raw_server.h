// A one-shot server on 127.0.0.1 that records the raw bytes of one request and writes a canned
// reply: for what an HTTP library hides (fields with empty values) or would never send (a status
// line without a reason phrase, a reply cut short). For tests only; its methods may be called from
// any thread while it serves on its own.
#pragma once

#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class RawServer {
 public:
  explicit RawServer(std::string reply);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request as received: head and, when it announced a length, its body.
  std::string Request() {
    std::lock_guard lock(mu_);
    return request_;
  }

 private:
  void Serve();

  std::mutex mu_;
  std::string request_;
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace testsupport
