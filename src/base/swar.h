// Eight bytes at a time: tests whether any byte of a word is a given value or below a bound, so
// that text scans skip plain runs quickly.
#pragma once

#include <cstdint>
#include <cstring>

namespace base::swar {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighs = 0x8080808080808080ULL;

inline uint64_t Load(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}
// Nonzero when some byte is below n (n at most 128).
inline uint64_t Below(uint64_t x, uint8_t n) { return (x - kOnes * n) & ~x & kHighs; }
// Nonzero when some byte equals c.
inline uint64_t Has(uint64_t x, uint8_t c) { return Below(x ^ (kOnes * c), 1); }
// Nonzero when some byte is outside ASCII.
inline uint64_t High(uint64_t x) { return x & kHighs; }

}  // namespace base::swar
