/*
 * Assembles BSDIFF40 patches byte by byte: the magic, three 8-byte numbers, then three bzip2
 * blocks for control, diff and extra, so tests can make well-formed patches or ones broken in a
 * chosen field. Numbers are little-endian magnitudes with the sign in the top bit of the last
 * byte. RunBsdiff calls the external tool through RunTool.
 */
#include "testsupport/patch.h"

#include <bzlib.h>

#include <climits>
#include <stdexcept>

#include "testsupport/process.h"

namespace testsupport {

std::string Bz2(std::string_view data) {
  // bzip2's output bound: the input plus 1% plus 600 bytes; the call then sets cap to the
  // compressed length.
  unsigned cap = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(cap, '\0');
  int rc = BZ2_bzBuffToBuffCompress(out.data(), &cap, const_cast<char*>(data.data()),
                                    static_cast<unsigned>(data.size()), 1, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(cap);
  return out;
}

namespace {

void Put(std::string& out, int64_t v) {
  uint8_t b[8];
  bool neg = v < 0;
  // The magnitude is taken in unsigned arithmetic so negating a negative value cannot overflow.
  // Example: -5 gives bytes 05 00 00 00 00 00 00 80.
  uint64_t mag = neg ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i, mag >>= 8) b[i] = static_cast<uint8_t>(mag);
  b[7] = static_cast<uint8_t>((b[7] & 0x7f) | (neg ? 0x80 : 0));
  out.append(reinterpret_cast<char*>(b), 8);
}

}  // namespace

std::string PatchParts::Build() const {
  std::string block = ctrl_block;
  if (!raw_ctrl) {
    std::string recs;
    for (const Ctrl& c : ctrl) {
      Put(recs, c.add);
      Put(recs, c.copy);
      Put(recs, c.seek);
    }
    block = Bz2(recs);
  }
  std::string d = Bz2(diff);
  std::string e = Bz2(extra);
  int64_t size = new_size;
  // With the default -1, for example, the single record {0, 600, 0} gives a new size of 600.
  if (size == -1) {
    size = 0;
    for (const Ctrl& c : ctrl) size += c.add + c.copy;
  }
  std::string out = magic;
  // INT64_MIN means the block's real length; any other value, even a wrong one, is written as is.
  Put(out, ctrl_len == INT64_MIN ? static_cast<int64_t>(block.size()) : ctrl_len);
  Put(out, diff_len == INT64_MIN ? static_cast<int64_t>(d.size()) : diff_len);
  Put(out, size);
  return out + block + d + e;
}

std::string RunBsdiff(const std::string& old_path, const std::string& new_path, const std::string& patch_path) {
  return RunTool({.path = "bsdiff", .args = {old_path, new_path, patch_path}});
}

}  // namespace testsupport
