#include "sdk/internal/selfupdate/internal/binarydist/binarydist.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "sdk/internal/selfupdate/internal/binarydist/bzip2.h"

namespace binarydist {

const base::Error& ErrCorrupt() {
  static const base::Error e("corrupt patch");
  return e;
}

int64_t signMagLittleEndian::Uint64(std::span<const uint8_t, 8> b) {
  uint64_t mag = 0;
  for (int i = 6; i >= 0; --i) mag = mag << 8 | b[i];
  mag |= static_cast<uint64_t>(b[7] & 0x7f) << 56;
  int64_t v = static_cast<int64_t>(mag);  // at most 2^63 - 1
  return (b[7] & 0x80) ? -v : v;
}

void signMagLittleEndian::PutUint64(std::span<uint8_t, 8> b, int64_t v) {
  bool neg = v < 0;
  uint64_t mag = neg ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i, mag >>= 8) b[i] = static_cast<uint8_t>(mag);
  b[7] &= 0x7f;
  if (neg) b[7] |= 0x80;
}

namespace {

constexpr std::string_view kMagic = "BSDIFF40";

int64_t Field(const uint8_t* p) { return signMagLittleEndian::Uint64(std::span<const uint8_t, 8>(p, 8)); }

// Positions in the old content move by signed steps that the format lets wrap around.
int64_t Advance(int64_t pos, int64_t by) {
  return static_cast<int64_t>(static_cast<uint64_t>(pos) + static_cast<uint64_t>(by));
}

// new[0, n) += old[pos, pos + n) for the part of that range inside the old content.
void AddOld(uint8_t* dst, int64_t n, std::string_view old, int64_t pos) {
  __int128 lo = std::max<__int128>(0, -static_cast<__int128>(pos));
  __int128 hi = std::min<__int128>(n, static_cast<__int128>(old.size()) - pos);
  if (lo >= hi) return;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(old.data()) + static_cast<int64_t>(pos + lo);
  uint8_t* d = dst + static_cast<int64_t>(lo);
  size_t len = static_cast<size_t>(hi - lo);
  for (size_t i = 0; i < len; ++i) d[i] = static_cast<uint8_t>(d[i] + src[i]);
}

}  // namespace

base::Status Patch(stream::Reader& old_content, stream::Writer& new_content, stream::Reader& patch,
                   const Limits& limits) {
  std::array<uint8_t, 32> header;
  ARV_CHECK(stream::ReadFull(patch, header));
  if (std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0) return base::Fail(ErrCorrupt());
  int64_t ctrl_len = Field(&header[8]);
  int64_t diff_len = Field(&header[16]);
  int64_t new_size = Field(&header[24]);
  if (ctrl_len < 0 || diff_len < 0 || new_size < 0) return base::Fail(ErrCorrupt());
  if (new_size > limits.max_new_size) {
    return base::Fail(ErrCorrupt().Wrap(
        fmt::format("new size of {} bytes exceeds the limit of {} bytes", new_size, limits.max_new_size)));
  }

  // The blocks grow with the data that actually arrives, never to a size the header merely claims.
  ARV_TRY(std::string ctrl_block, stream::ReadExactly(patch, static_cast<uint64_t>(ctrl_len)));
  ARV_TRY(std::string diff_block, stream::ReadExactly(patch, static_cast<uint64_t>(diff_len)));
  Bz2Reader ctrl(stream::Bytes(ctrl_block));
  Bz2Reader diff(stream::Bytes(diff_block));
  Bz2Reader extra(patch);

  ARV_TRY(std::string old, stream::ReadAll(old_content, UINT64_MAX));

  // Every byte of the new content is filled from the diff or extra stream before the loop ends,
  // so it needs no zeroing first.
  std::string out;
  out.resize_and_overwrite(static_cast<size_t>(new_size), [](char*, size_t n) { return n; });
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());

  int64_t newpos = 0;
  int64_t oldpos = 0;
  int idle = 0;
  while (newpos < new_size) {
    std::array<uint8_t, 24> rec;
    ARV_CHECK(stream::ReadFull(ctrl, rec));
    int64_t add = Field(&rec[0]);
    int64_t copy = Field(&rec[8]);
    int64_t seek = Field(&rec[16]);

    if (add < 0 || add > new_size - newpos) return base::Fail(ErrCorrupt());
    if (!stream::ReadFull(diff, {dst + newpos, static_cast<size_t>(add)})) return base::Fail(ErrCorrupt());
    AddOld(dst + newpos, add, old, oldpos);
    newpos += add;
    oldpos = Advance(oldpos, add);

    if (copy < 0 || copy > new_size - newpos) return base::Fail(ErrCorrupt());
    if (!stream::ReadFull(extra, {dst + newpos, static_cast<size_t>(copy)})) return base::Fail(ErrCorrupt());
    newpos += copy;
    oldpos = Advance(oldpos, seek);

    // Records that move nothing could otherwise spin through a huge decompressed control stream.
    idle = (add == 0 && copy == 0) ? idle + 1 : 0;
    if (idle > limits.max_idle_records) {
      return base::Fail(ErrCorrupt().Wrap("control records make no progress"));
    }
  }

  // Free the inputs before the sink may copy the result.
  std::string().swap(old);
  std::string().swap(ctrl_block);
  std::string().swap(diff_block);
  return new_content.WriteOwned(std::move(out));
}

}  // namespace binarydist
