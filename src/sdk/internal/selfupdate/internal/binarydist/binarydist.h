// Applies binary patches in the BSDIFF40 format: a 32-byte header followed by three bzip2
// streams (control records, diff bytes, extra bytes).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "sdk/internal/stream/stream.h"

namespace binarydist {

// "corrupt patch". Compared by identity.
const base::Error& ErrCorrupt();

// The patch format's 8-byte integers: a 63-bit magnitude, least significant byte first, with the
// sign in the top bit of the last byte.
struct signMagLittleEndian {
  static int64_t Uint64(std::span<const uint8_t, 8> b);
  // INT64_MIN has no 63-bit magnitude; it is written as 0 with the sign set.
  static void PutUint64(std::span<uint8_t, 8> b, int64_t v);
  static std::string_view String() { return "signMagLittleEndian"; }
};

// Bounds on the memory and the work an untrusted patch may cost.
struct Limits {
  // Largest new content a patch may announce. Generous for an executable.
  int64_t max_new_size = int64_t{1} << 30;
  // Control records that neither add nor copy a byte, beyond one for each byte of the new
  // content. bsdiff writes long runs of them as it steps back through repeated content, but far
  // fewer than one a byte; more would only spin through a huge decompressed control stream.
  int64_t max_idle_records = 1024;
};

// Rebuilds the new content from the old content and a patch, and hands it to `new_content` with
// one WriteOwned once it is complete: exactly the new size, and nothing on failure. It holds the
// compressed control and diff blocks, the new content and three bzip2 decoders; the extra block
// is decoded from the patch stream as it is needed. Old content that can be read at positions (a
// stream::ReaderAt whose SizeHint is known, such as a regular file) is read region by region; any
// other is read whole first. Stateless: calls on different streams may run concurrently.
base::Status Patch(stream::Reader& old_content, stream::Writer& new_content, stream::Reader& patch,
                   const Limits& limits = {});

}  // namespace binarydist
