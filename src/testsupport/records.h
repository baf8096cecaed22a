// Data-model records for tests: byte strings written in hexadecimal, and encodings checked against
// Size. For tests only, on the test's own thread (they report through GoogleTest).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/format.h"

namespace testsupport {

// Hexadecimal with blanks between bytes; "ff*9" repeats a byte nine times.
inline std::string H(std::string_view hex) {
  std::string compact;
  size_t i = 0;
  while (i < hex.size()) {
    if (hex[i] == ' ') {
      i++;
      continue;
    }
    std::string byte(hex.substr(i, 2));
    i += 2;
    int times = 1;
    if (i < hex.size() && hex[i] == '*') {
      size_t j = ++i;
      while (i < hex.size() && hex[i] != ' ') i++;
      times = std::stoi(std::string(hex.substr(j, i - j)));
    }
    for (int t = 0; t < times; t++) compact += byte;
  }
  auto bytes = base::Unhex(compact);
  EXPECT_TRUE(bytes) << hex;
  return bytes ? *bytes : std::string();
}

// The record's encoding, checked to be Size bytes long.
template <typename T>
std::string Enc(const T& r) {
  auto b = r.Marshal();
  EXPECT_TRUE(b);
  if (!b) return std::string();
  EXPECT_EQ(b->size(), static_cast<size_t>(r.Size()));
  return *b;
}

}  // namespace testsupport
