// A bzip2 decompressor as a stream::Reader.
#pragma once

#include <bzlib.h>

#include <memory>
#include <optional>
#include <span>

#include "sdk/internal/stream/stream.h"

namespace binarydist {

class Bz2Reader : public stream::Reader {
 public:
  // Decompresses memory that the caller keeps alive.
  explicit Bz2Reader(std::span<const uint8_t> input);
  // Decompresses from a stream, pulling compressed input only as output is asked for.
  explicit Bz2Reader(stream::Reader& source);
  ~Bz2Reader() override;
  Bz2Reader(const Bz2Reader&) = delete;
  Bz2Reader& operator=(const Bz2Reader&) = delete;

  // 0 at the end of the bzip2 stream; compressed input that runs out first is ErrUnexpectedEOF.
  base::Result<size_t> Read(std::span<uint8_t> buf) override;

 private:
  void Start();
  base::Status Refill();

  bz_stream bz_{};
  bool started_ = false;
  bool ended_ = false;
  std::optional<base::Error> failed_;
  std::span<const uint8_t> pending_;  // memory input not yet handed to bzip2
  stream::Reader* source_ = nullptr;
  std::unique_ptr<uint8_t[]> inbuf_;
  bool source_ended_ = false;
};

}  // namespace binarydist
