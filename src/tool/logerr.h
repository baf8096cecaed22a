// The "err" value of a debug record: the step's error, or nil when it succeeded.
#pragma once

#include <optional>

#include "base/error.h"

namespace tool {

template <typename T>
std::optional<base::Error> errOf(const base::Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

}  // namespace tool
