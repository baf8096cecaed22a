// The back end's pseudo-random source for identifiers, seeded once at start-up from the secure
// random source. Nothing in this program draws from it. Not safe for concurrent use: whatever
// draws from r() from several threads must hold a lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <span>

#include "base/error.h"
#include "platform/platform.h"

namespace id {

// Fills its argument with secure random bytes.
using SecureSource = std::function<base::Status(std::span<uint8_t>)>;

// Reads 8 bytes from `source` as one signed 64-bit number in little-endian byte order and seeds
// r() with it. A failed read returns "failed to create secure random seed: <the read error>",
// the whole message that main stops the program with, and leaves r() as it was. main calls it
// once, after the other modules' start-up; another call seeds again.
base::Status Init(const SecureSource& source = platform::SecureRandom);

// The source, seeded by Init.
std::mt19937_64& r();

}  // namespace id
