// Byte streams for the update library: a download body, a file, a buffer in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"

namespace stream {

// A stream that ends where a read may end gives base::ErrEOF(); one that ends inside a value that
// had to be read whole gives base::ErrUnexpectedEOF().
using base::ErrEOF;
using base::ErrUnexpectedEOF;

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes; 0 means end of stream (never for an empty buf).
  virtual base::Result<size_t> Read(std::span<uint8_t> buf) = 0;
  // Bytes that remain when the source knows it (a file); lets callers allocate once.
  virtual std::optional<uint64_t> SizeHint() const { return std::nullopt; }
};

// Reads at positions without moving a stream position. Offsets count from where the content
// starts.
class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  // Reads up to buf.size() bytes at `off`: fewer only where the content ends, 0 at or past its end.
  virtual base::Result<size_t> ReadAt(std::span<uint8_t> buf, uint64_t off) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes some of data; a short count is continued by the caller.
  virtual base::Result<size_t> Write(std::span<const uint8_t> data) = 0;
  // Hands over a complete buffer. Sinks in memory take it without a copy.
  virtual base::Status WriteOwned(std::string data);
};

// Fills buf completely: ErrEOF when the stream ends before the first byte, ErrUnexpectedEOF when
// it ends later.
base::Status ReadFull(Reader& r, std::span<uint8_t> buf);
base::Status ReadFull(Reader& r, std::string& out, size_t n);  // resizes out to n first
// The same for a positioned read: ErrEOF when `off` is at or past the end, ErrUnexpectedEOF when
// the content ends inside buf.
base::Status ReadFullAt(ReaderAt& r, std::span<uint8_t> buf, uint64_t off);

// Reads to the end, growing as data arrives. More than `limit` bytes is an error rather than
// an allocation the data has not earned.
base::Result<std::string> ReadAll(Reader& r, uint64_t limit);

// Reads exactly n bytes without reserving them up front, so a length field from untrusted
// input costs memory only for the data that actually follows it.
base::Result<std::string> ReadExactly(Reader& r, uint64_t n);

// Writes all of data, continuing short writes.
base::Status WriteAll(Writer& w, std::span<const uint8_t> data);
base::Status WriteAll(Writer& w, std::string_view data);

std::span<const uint8_t> Bytes(std::string_view s);
std::span<uint8_t> Bytes(std::string& s);

// Resizes s to exactly n bytes without zeroing the ones it adds, for a caller that overwrites
// them. (GCC 12's resize_and_overwrite hands its operation the grown capacity instead of n.)
void ResizeUninitialized(std::string& s, size_t n);

// A reader over memory that the caller keeps alive.
class SpanReader : public Reader {
 public:
  explicit SpanReader(std::span<const uint8_t> data) : data_(data) {}
  explicit SpanReader(std::string_view data) : data_(Bytes(data)) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override;
  std::optional<uint64_t> SizeHint() const override { return data_.size(); }
  std::span<const uint8_t> Rest() const { return data_; }

 private:
  std::span<const uint8_t> data_;
};

// Collects everything written.
class StringWriter : public Writer {
 public:
  base::Result<size_t> Write(std::span<const uint8_t> data) override;
  base::Status WriteOwned(std::string data) override;
  std::string& str() { return data_; }

 private:
  std::string data_;
};

// Passes at most `limit` bytes through; one byte more fails the read with "<what> exceeds the
// limit of N bytes", so an oversized stream is refused, not truncated.
class LimitReader : public Reader {
 public:
  LimitReader(Reader& r, uint64_t limit, std::string what)
      : r_(r), left_(limit), limit_(limit), what_(std::move(what)) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override;
  std::optional<uint64_t> SizeHint() const override { return r_.SizeHint(); }

 private:
  Reader& r_;
  uint64_t left_;
  uint64_t limit_;
  std::string what_;
};

// A stream face over a platform file. Its content, for SizeHint and ReadAt, is what a Read from
// the current position would return; ReadAt does not move that position. Errors are the
// platform's: "<op> <path>: <system error text>".
class File : public Reader, public ReaderAt, public Writer {
 public:
  File() = default;
  // Over a file used from its start: one just opened, or one without positions (a pipe).
  explicit File(platform::File f) : f_(std::move(f)) {}

  static base::Result<File> OpenRead(const std::string& path);

  base::Result<size_t> Read(std::span<uint8_t> buf) override;
  base::Result<size_t> ReadAt(std::span<uint8_t> buf, uint64_t off) override;
  std::optional<uint64_t> SizeHint() const override;
  // Writes all of data.
  base::Result<size_t> Write(std::span<const uint8_t> data) override;
  base::Status Sync() { return f_.Sync(); }
  base::Status Close() { return f_.Close(); }
  const std::string& path() const { return f_.path(); }

 private:
  platform::File f_;
  uint64_t pos_ = 0;  // the file's position: the bytes read or written through this face
};

}  // namespace stream
