#include "sdk/internal/selfupdate/internal/binarydist/binarydist.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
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

// The old content: read whole, or, when its reader can read at positions, fetched piece by piece
// as the add regions reach it, so that it is never held in memory.
class OldContent {
 public:
  static base::Result<OldContent> Open(stream::Reader& r) {
    OldContent old;
    if (auto* at = dynamic_cast<stream::ReaderAt*>(&r)) {
      if (auto size = r.SizeHint()) {
        old.at_ = at;
        old.size_ = *size;
        return old;
      }
    }
    ARV_TRY(old.buf_, stream::ReadAll(r, UINT64_MAX));
    old.size_ = old.buf_.size();
    return old;
  }

  // new[0, n) += old[pos, pos + n) for the part of that range inside the old content.
  base::Status AddTo(uint8_t* dst, int64_t n, int64_t pos) {
    __int128 lo = std::max<__int128>(0, -static_cast<__int128>(pos));
    __int128 hi = std::min<__int128>(n, static_cast<__int128>(size_) - pos);
    if (lo >= hi) return {};
    uint64_t at = static_cast<uint64_t>(pos + lo);
    uint8_t* d = dst + static_cast<int64_t>(lo);
    uint64_t left = static_cast<uint64_t>(hi - lo);
    while (left > 0) {
      // Content read whole is one window that holds every position.
      if (at < buf_off_ || at - buf_off_ >= buf_.size()) ARV_CHECK(Fetch(at, left));
      const uint8_t* src = reinterpret_cast<const uint8_t*>(buf_.data()) + (at - buf_off_);
      size_t len = static_cast<size_t>(std::min<uint64_t>(left, buf_.size() - (at - buf_off_)));
      for (size_t i = 0; i < len; ++i) d[i] = static_cast<uint8_t>(d[i] + src[i]);
      d += len;
      at += len;
      left -= len;
    }
    return {};
  }

 private:
  static constexpr uint64_t kMaxFetch = 64 << 10;

  // Add regions are short and scattered over the old content, so a fetch reads what the region
  // needs rather than a fixed window ahead.
  base::Status Fetch(uint64_t at, uint64_t want) {
    size_t n = static_cast<size_t>(std::min(kMaxFetch, want));
    buf_.resize_and_overwrite(n, [](char*, size_t len) { return len; });
    buf_off_ = at;
    // A file that shrank since its size was taken ends early: unexpected EOF.
    if (auto st = stream::ReadFullAt(*at_, stream::Bytes(buf_), at); !st) {
      buf_.clear();
      return st;
    }
    return {};
  }

  stream::ReaderAt* at_ = nullptr;
  uint64_t size_ = 0;
  std::string buf_;
  uint64_t buf_off_ = 0;  // where buf_ starts in the old content
};

// Exactly `len` bytes of the patch, ending there as a stream of their own. A patch that ends or
// fails inside them is remembered, so that a short block is told apart from bad bzip2 data.
class Section : public stream::Reader {
 public:
  Section(stream::Reader& r, uint64_t len) : r_(r), left_(len) {}

  base::Result<size_t> Read(std::span<uint8_t> buf) override {
    if (fault_) return base::Fail(*fault_);
    if (left_ == 0 || buf.empty()) return 0;
    auto n = r_.Read(buf.first(static_cast<size_t>(std::min<uint64_t>(buf.size(), left_))));
    if (!n) {
      fault_ = n.error();
    } else if (*n == 0) {
      fault_ = started_ ? stream::ErrUnexpectedEOF() : stream::ErrEOF();
    }
    if (fault_) return base::Fail(*fault_);
    started_ = true;
    left_ -= *n;
    return *n;
  }

  // Reads past what is left of the section.
  base::Status Drain() {
    uint8_t buf[16 << 10];
    while (left_ > 0) ARV_CHECK(Read(buf));
    return {};
  }

  const std::optional<base::Error>& fault() const { return fault_; }

 private:
  stream::Reader& r_;
  uint64_t left_;
  bool started_ = false;
  std::optional<base::Error> fault_;
};

// Walks the control records with a fresh decoder over the control block, applying the same checks
// on every pass. `on_add(newpos, n, oldpos)` and `on_copy(newpos, n)` handle the regions the pass
// fills. Records are never kept, so memory does not depend on how many a patch holds.
template <typename OnAdd, typename OnCopy>
base::Status Walk(std::span<const uint8_t> ctrl_block, int64_t new_size, const Limits& limits, OnAdd on_add,
                  OnCopy on_copy) {
  Bz2Reader ctrl(ctrl_block);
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
    ARV_CHECK(on_add(newpos, add, oldpos));
    newpos += add;
    oldpos = Advance(oldpos, add);

    if (copy < 0 || copy > new_size - newpos) return base::Fail(ErrCorrupt());
    ARV_CHECK(on_copy(newpos, copy));
    newpos += copy;
    oldpos = Advance(oldpos, seek);

    // Records that move nothing could otherwise spin through a huge decompressed control stream.
    idle = (add == 0 && copy == 0) ? idle + 1 : 0;
    if (idle > limits.max_idle_records) {
      return base::Fail(ErrCorrupt().Wrap("control records make no progress"));
    }
  }
  return {};
}

}  // namespace

// Two passes over the control records, each with one large bzip2 decoder: the first fills the add
// regions from the diff stream, the second the copy regions from the extra stream.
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

  // The control block is small and read twice; it grows with the data that actually arrives,
  // never to a size the header merely claims.
  ARV_TRY(std::string ctrl_block, stream::ReadExactly(patch, static_cast<uint64_t>(ctrl_len)));
  ARV_TRY(OldContent old, OldContent::Open(old_content));

  // Every byte of the new content is filled from the diff or extra stream before both passes
  // end, so it needs no zeroing first.
  std::string out;
  out.resize_and_overwrite(static_cast<size_t>(new_size), [](char*, size_t n) { return n; });
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());

  {
    Section diff_block(patch, static_cast<uint64_t>(diff_len));
    Bz2Reader diff(diff_block);
    auto fill = [&](int64_t newpos, int64_t n, int64_t oldpos) -> base::Status {
      if (!stream::ReadFull(diff, {dst + newpos, static_cast<size_t>(n)})) {
        // A patch cut short inside the block is its read error; anything else is bad data.
        if (diff_block.fault()) return base::Fail(*diff_block.fault());
        return base::Fail(ErrCorrupt());
      }
      return old.AddTo(dst + newpos, n, oldpos);
    };
    auto skip = [](int64_t, int64_t) -> base::Status { return {}; };
    ARV_CHECK(Walk(stream::Bytes(ctrl_block), new_size, limits, fill, skip));
    // The block must be there in full even where the new content needs less of it.
    ARV_CHECK(diff_block.Drain());
  }
  old = {};  // done with the old content before the second decoder is made

  {
    Bz2Reader extra(patch);
    auto fill = [&](int64_t newpos, int64_t n) -> base::Status {
      if (!stream::ReadFull(extra, {dst + newpos, static_cast<size_t>(n)})) return base::Fail(ErrCorrupt());
      return {};
    };
    auto skip = [](int64_t, int64_t, int64_t) -> base::Status { return {}; };
    ARV_CHECK(Walk(stream::Bytes(ctrl_block), new_size, limits, skip, fill));
  }

  // Free the inputs before the sink may copy the result.
  std::string().swap(ctrl_block);
  return new_content.WriteOwned(std::move(out));
}

}  // namespace binarydist
