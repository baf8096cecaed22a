// kit's response writer over a cpp-httplib response: how the double sends what kit's encoders
// write. One writer per response, on the thread that handles the request.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "lib/kit/encoders.h"

namespace servicedouble {

class ResponseWriter final : public kit::ResponseWriter {
 public:
  explicit ResponseWriter(httplib::Response& res) : res_(res) {}

  // Replaces any earlier value of the header (names in any case).
  void SetHeader(std::string_view name, std::string_view value) override {
    res_.headers.erase(std::string(name));
    res_.headers.emplace(name, value);
  }
  // Appends to the body, which goes out once the handler returns.
  base::Status Write(std::string_view bytes) override {
    res_.body.append(bytes);
    return {};
  }

 private:
  httplib::Response& res_;
};

}  // namespace servicedouble
