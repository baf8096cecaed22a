/*
 * Keeps one process-wide generator in a function-local static and seeds it from eight secure
 * bytes.
 */
#include "lib/id/id.h"

#include <array>

namespace id {

std::mt19937_64& r() {
  static std::mt19937_64 source;
  return source;
}

base::Status Init(const SecureSource& source) {
  std::array<uint8_t, 8> b{};
  if (auto st = source(b); !st) return base::Wrap(st.error(), "failed to create secure random seed");
  uint64_t bits = 0;
  // Byte 7 is shifted in first, so bytes 01 through 08 give 0x0807060504030201.
  for (int i = 7; i >= 0; i--) bits = bits << 8 | b[i];
  int64_t seed = static_cast<int64_t>(bits);
  r().seed(static_cast<uint64_t>(seed));
  return {};
}

}  // namespace id
