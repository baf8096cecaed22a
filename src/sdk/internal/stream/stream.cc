#include "sdk/internal/stream/stream.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace stream {

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::span<uint8_t> Bytes(std::string& s) { return {reinterpret_cast<uint8_t*>(s.data()), s.size()}; }

void ResizeUninitialized(std::string& s, size_t n) {
  s.resize_and_overwrite(n, [n](char*, size_t) { return n; });
}

base::Status Writer::WriteOwned(std::string data) { return WriteAll(*this, data); }

base::Status ReadFull(Reader& r, std::span<uint8_t> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    ARV_TRY(size_t n, r.Read(buf.subspan(got)));
    if (n == 0) return base::Fail(got == 0 ? ErrEOF() : ErrUnexpectedEOF());
    got += n;
  }
  return {};
}

base::Status ReadFull(Reader& r, std::string& out, size_t n) {
  out.resize(n);
  return ReadFull(r, Bytes(out));
}

base::Status ReadFullAt(ReaderAt& r, std::span<uint8_t> buf, uint64_t off) {
  size_t got = 0;
  while (got < buf.size()) {
    ARV_TRY(size_t n, r.ReadAt(buf.subspan(got), off + got));
    if (n == 0) return base::Fail(got == 0 ? ErrEOF() : ErrUnexpectedEOF());
    got += n;
  }
  return {};
}

namespace {

// Reads into out until it holds `want` bytes or the stream ends. The buffer starts at
// `first` bytes and then doubles, so the allocation follows the data that arrives; a source that
// knows its size passes it as `first` and is read into one allocation.
base::Status Fill(Reader& r, std::string& out, uint64_t want, uint64_t first, bool* ended) {
  constexpr uint64_t kStep = 64 << 10;
  *ended = false;
  while (out.size() < want) {
    uint64_t grow = out.empty() ? std::max<uint64_t>(first, 1) : std::max<uint64_t>(kStep, out.size());
    uint64_t room = std::min<uint64_t>(want - out.size(), grow);
    size_t old = out.size();
    // Grows without zeroing: the read overwrites the new part and the rest is cut off below.
    ResizeUninitialized(out, old + room);
    size_t got = old;
    while (got < out.size()) {
      auto n = r.Read(Bytes(out).subspan(got));
      if (!n) {
        out.resize(got);
        return base::Fail(n.error());
      }
      if (*n == 0) {
        out.resize(got);
        *ended = true;
        return {};
      }
      got += *n;
    }
  }
  return {};
}

uint64_t FirstStep(const Reader& r, uint64_t want) {
  constexpr uint64_t kStep = 64 << 10;
  auto hint = r.SizeHint();
  return hint ? std::min(*hint, want) : std::min(kStep, want);
}

}  // namespace

base::Result<std::string> ReadAll(Reader& r, uint64_t limit) {
  std::string out;
  // One byte past the limit tells an oversized stream from one that is exactly the limit.
  uint64_t want = limit == UINT64_MAX ? limit : limit + 1;
  uint64_t first = FirstStep(r, want);
  if (first < want) ++first;  // room to see the end without growing
  bool ended = false;
  ARV_CHECK(Fill(r, out, want, first, &ended));
  if (!ended) return base::Fail(fmt::format("stream exceeds the limit of {} bytes", limit));
  return out;
}

base::Result<std::string> ReadExactly(Reader& r, uint64_t n) {
  std::string out;
  bool ended = false;
  ARV_CHECK(Fill(r, out, n, FirstStep(r, n), &ended));
  if (out.size() < n) return base::Fail(out.empty() && n > 0 ? ErrEOF() : ErrUnexpectedEOF());
  return out;
}

base::Status WriteAll(Writer& w, std::span<const uint8_t> data) {
  while (!data.empty()) {
    ARV_TRY(size_t n, w.Write(data));
    if (n == 0) return base::Fail("short write");
    data = data.subspan(n);
  }
  return {};
}

base::Status WriteAll(Writer& w, std::string_view data) { return WriteAll(w, Bytes(data)); }

base::Result<size_t> SpanReader::Read(std::span<uint8_t> buf) {
  size_t n = std::min(buf.size(), data_.size());
  if (n) std::memcpy(buf.data(), data_.data(), n);
  data_ = data_.subspan(n);
  return n;
}

base::Result<size_t> StringWriter::Write(std::span<const uint8_t> data) {
  data_.append(reinterpret_cast<const char*>(data.data()), data.size());
  return data.size();
}

base::Status StringWriter::WriteOwned(std::string data) {
  if (data_.empty()) {
    data_ = std::move(data);
    return {};
  }
  data_ += data;
  return {};
}

base::Result<size_t> LimitReader::Read(std::span<uint8_t> buf) {
  if (buf.empty()) return 0;
  if (left_ == 0) {
    // Probe for one more byte: a stream that ends exactly at the limit is fine.
    uint8_t extra;
    ARV_TRY(size_t n, r_.Read({&extra, 1}));
    if (n == 0) return 0;
    return base::Fail(fmt::format("{} exceeds the limit of {} bytes", what_, limit_));
  }
  ARV_TRY(size_t n, r_.Read(buf.first(std::min<uint64_t>(buf.size(), left_))));
  left_ -= n;
  return n;
}

base::Result<File> File::OpenRead(const std::string& path) {
  ARV_TRY(platform::File f, platform::File::OpenRead(path));
  return File(std::move(f));
}

namespace {
std::span<char> Chars(std::span<uint8_t> b) { return {reinterpret_cast<char*>(b.data()), b.size()}; }
}  // namespace

base::Result<size_t> File::Read(std::span<uint8_t> buf) {
  ARV_TRY(size_t n, f_.Read(Chars(buf)));
  pos_ += n;
  return n;
}

base::Result<size_t> File::ReadAt(std::span<uint8_t> buf, uint64_t off) {
  if (off > UINT64_MAX - pos_) return 0;  // beyond any file
  return f_.ReadAt(Chars(buf), pos_ + off);
}

std::optional<uint64_t> File::SizeHint() const {
  auto st = f_.Stat();
  if (!st || !st->regular || pos_ > st->size) return std::nullopt;
  return st->size - pos_;
}

base::Result<size_t> File::Write(std::span<const uint8_t> data) {
  ARV_CHECK(f_.WriteAll(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
  pos_ += data.size();
  return data.size();
}

}  // namespace stream
