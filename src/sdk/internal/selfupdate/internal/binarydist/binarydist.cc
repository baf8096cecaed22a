#include "sdk/internal/selfupdate/internal/binarydist/binarydist.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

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

// The old content: in memory, or, when its reader can read at positions, fetched region by
// region as the add regions reach it, so that a large executable is never held whole.
class OldContent {
 public:
  static base::Result<OldContent> Open(stream::Reader& r) {
    OldContent old;
    if (auto* at = dynamic_cast<stream::ReaderAt*>(&r)) {
      if (auto size = r.SizeHint()) {
        old.at_ = at;
        old.size_ = *size;
        old.chunk_.reset(new uint8_t[kChunk]);
        return old;
      }
    }
    ARV_TRY(old.whole_, stream::ReadAll(r, UINT64_MAX));
    old.size_ = old.whole_.size();
    return old;
  }

  // dst[i] += old[pos + i] for every i whose position pos + i lies inside the old content.
  base::Status AddTo(std::span<uint8_t> dst, int64_t pos) {
    __int128 lo = std::max<__int128>(0, -static_cast<__int128>(pos));
    __int128 hi = std::min<__int128>(dst.size(), static_cast<__int128>(size_) - pos);
    if (lo >= hi) return {};
    uint64_t from = static_cast<uint64_t>(pos + static_cast<int64_t>(lo));
    uint8_t* d = dst.data() + static_cast<size_t>(lo);
    uint64_t left = static_cast<uint64_t>(hi - lo);
    if (!at_) {
      Add(d, reinterpret_cast<const uint8_t*>(whole_.data()) + from, left);
      return {};
    }
    while (left > 0) {
      size_t len = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
      if (auto st = stream::ReadFullAt(*at_, {chunk_.get(), len}, from); !st) {
        // The content was there when its size was taken: ending now is ending early.
        if (st.error().Is(stream::ErrEOF())) return base::Fail(stream::ErrUnexpectedEOF());
        return st;
      }
      Add(d, chunk_.get(), len);
      d += len;
      from += len;
      left -= len;
    }
    return {};
  }

 private:
  static constexpr size_t kChunk = 64 << 10;

  static void Add(uint8_t* d, const uint8_t* s, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + s[i]);
  }

  stream::ReaderAt* at_ = nullptr;
  std::unique_ptr<uint8_t[]> chunk_;  // the region being added, for content read at positions
  std::string whole_;
  uint64_t size_ = 0;
};

// Follows the control records until the new content is complete: each adds the next diff bytes
// to the old content at the old position, then copies the next extra bytes, then moves the old
// position. The decoders live only as long as this runs.
base::Status Rebuild(std::span<const uint8_t> ctrl_block, std::span<const uint8_t> diff_block,
                     stream::Reader& extra_block, OldContent& old, std::span<uint8_t> out, const Limits& limits) {
  Bz2Reader ctrl(ctrl_block);
  Bz2Reader diff(diff_block);
  Bz2Reader extra(extra_block);
  const int64_t new_size = static_cast<int64_t>(out.size());
  int64_t newpos = 0;
  int64_t oldpos = 0;
  int64_t idle = 0;
  while (newpos < new_size) {
    std::array<uint8_t, 24> rec;
    ARV_CHECK(stream::ReadFull(ctrl, rec));
    int64_t add = Field(&rec[0]);
    int64_t copy = Field(&rec[8]);
    int64_t seek = Field(&rec[16]);

    if (add < 0 || add > new_size - newpos) return base::Fail(ErrCorrupt());
    auto added = out.subspan(static_cast<size_t>(newpos), static_cast<size_t>(add));
    if (!stream::ReadFull(diff, added)) return base::Fail(ErrCorrupt());
    ARV_CHECK(old.AddTo(added, oldpos));
    newpos += add;
    oldpos = Advance(oldpos, add);

    if (copy < 0 || copy > new_size - newpos) return base::Fail(ErrCorrupt());
    if (!stream::ReadFull(extra, out.subspan(static_cast<size_t>(newpos), static_cast<size_t>(copy)))) {
      return base::Fail(ErrCorrupt());
    }
    newpos += copy;
    oldpos = Advance(oldpos, seek);

    // Records that move nothing could otherwise spin through a huge decompressed control stream.
    if (add == 0 && copy == 0) ++idle;
    if (idle > new_size && idle - new_size > limits.max_idle_records) {
      return base::Fail(ErrCorrupt().Wrap("control records make no progress"));
    }
  }
  return {};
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

  // Both blocks are read in full before any record is looked at, so a short one is its read
  // error. They grow with the data that actually arrives, never to a size the header merely
  // claims.
  ARV_TRY(std::string ctrl_block, stream::ReadExactly(patch, static_cast<uint64_t>(ctrl_len)));
  ARV_TRY(std::string diff_block, stream::ReadExactly(patch, static_cast<uint64_t>(diff_len)));
  ARV_TRY(OldContent old, OldContent::Open(old_content));

  // Each byte of the new content is filled exactly once, from the diff or the extra stream, before
  // the records are done, so it needs no zeroing first.
  std::string out;
  stream::ResizeUninitialized(out, static_cast<size_t>(new_size));
  ARV_CHECK(Rebuild(stream::Bytes(ctrl_block), stream::Bytes(diff_block), patch, old, stream::Bytes(out), limits));

  // Free the inputs before the sink may copy the result.
  std::string().swap(ctrl_block);
  std::string().swap(diff_block);
  old = {};
  return new_content.WriteOwned(std::move(out));
}

}  // namespace binarydist
