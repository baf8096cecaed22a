// A response writer that keeps in memory what an encoder gives it, and can be told to fail its
// writes: for the tests of the encoders and of the values they write. One thread's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "lib/kit/encoders.h"

namespace kit {

struct Recorder final : ResponseWriter {
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> writes;  // one entry per Write call
  std::optional<base::Error> fail;  // when set, every Write fails with it

  void SetHeader(std::string_view name, std::string_view value) override { headers.emplace_back(name, value); }
  base::Status Write(std::string_view bytes) override {
    if (fail) return base::Fail(*fail);
    writes.emplace_back(bytes);
    return {};
  }
};

}  // namespace kit
