/*
 * Bz2Reader turns bzip2 data into a stream::Reader, fed either from a memory span or from a source
 * reader read 64 KiB at a time into its own buffer. The constructor starts the decoder. Read then
 * drives BZ2_bzDecompress, refilling input whenever bzip2 has used it all. The first error is
 * kept, so every later Read returns it again, and the stream's end keeps returning 0.
 */
#include "sdk/internal/selfupdate/internal/binarydist/bzip2.h"

#include <algorithm>
#include <climits>

#include <fmt/format.h>

namespace binarydist {

namespace {

constexpr size_t kInputChunk = 64 << 10;

base::Error Bz2Error(int code) {
  switch (code) {
    case BZ_DATA_ERROR_MAGIC: return base::Error("bzip2 data invalid: bad magic value");
    case BZ_DATA_ERROR: return base::Error("bzip2 data invalid: checksum or structure mismatch");
    case BZ_MEM_ERROR: return base::Error("bzip2: out of memory");
    default: return base::Error(fmt::format("bzip2: internal error {}", code));
  }
}

}  // namespace

Bz2Reader::Bz2Reader(std::span<const uint8_t> input) : pending_(input) { Start(); }

Bz2Reader::Bz2Reader(stream::Reader& source) : source_(&source), inbuf_(new uint8_t[kInputChunk]) { Start(); }

void Bz2Reader::Start() {
  int rc = BZ2_bzDecompressInit(&bz_, 0, 0);
  if (rc != BZ_OK) {
    failed_ = Bz2Error(rc);
    return;
  }
  started_ = true;
}

Bz2Reader::~Bz2Reader() {
  // bzip2 is only ended if its init succeeded.
  if (started_) BZ2_bzDecompressEnd(&bz_);
}

base::Status Bz2Reader::Refill() {
  if (source_) {
    // A source that returned 0 stays ended, so avail_in remains 0 and Read sees no input.
    if (source_ended_) return {};
    ARV_TRY(size_t n, source_->Read({inbuf_.get(), kInputChunk}));
    if (n == 0) source_ended_ = true;
    bz_.next_in = reinterpret_cast<char*>(inbuf_.get());
    bz_.avail_in = static_cast<unsigned>(n);
    return {};
  }
  // avail_in is unsigned, so memory input is handed over in pieces of at most UINT_MAX bytes.
  size_t n = std::min<size_t>(pending_.size(), UINT_MAX);
  // bzip2 never writes through next_in.
  bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(pending_.data()));
  bz_.avail_in = static_cast<unsigned>(n);
  pending_ = pending_.subspan(n);
  return {};
}

base::Result<size_t> Bz2Reader::Read(std::span<uint8_t> buf) {
  if (failed_) return base::Fail(*failed_);
  if (ended_ || buf.empty()) return 0;
  size_t want = std::min<size_t>(buf.size(), UINT_MAX);
  bz_.next_out = reinterpret_cast<char*>(buf.data());
  bz_.avail_out = static_cast<unsigned>(want);
  for (;;) {
    if (bz_.avail_in == 0) {
      if (auto st = Refill(); !st) {
        failed_ = st.error();
        return base::Fail(*failed_);
      }
    }
    bool no_input = bz_.avail_in == 0;
    int rc = BZ2_bzDecompress(&bz_);
    size_t produced = want - bz_.avail_out;
    if (rc == BZ_STREAM_END) {
      ended_ = true;
      return produced;
    }
    if (rc != BZ_OK) {
      failed_ = Bz2Error(rc);
      return base::Fail(*failed_);
    }
    // With input consumed but nothing produced yet, the loop goes on. A call with no input that
    // produced nothing means the data ran out before the stream end.
    if (produced > 0) return produced;
    if (no_input) {
      failed_ = stream::ErrUnexpectedEOF();
      return base::Fail(*failed_);
    }
  }
}

}  // namespace binarydist
