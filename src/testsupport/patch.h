// Binary patches for tests: BSDIFF40 patches made by hand from their parts (valid or broken on
// purpose), and Debian's bsdiff as the reference maker. For tests only; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

std::string Bz2(std::string_view data);

struct Ctrl {
  int64_t add, copy, seek;
};

// A BSDIFF40 patch from its parts; the header lengths follow the blocks unless overridden.
struct PatchParts {
  std::vector<Ctrl> ctrl;
  std::string diff;       // raw, compressed on Build
  std::string extra;      // raw, compressed on Build
  int64_t new_size = -1;  // -1: sum of add and copy
  std::string magic = "BSDIFF40";
  bool raw_ctrl = false;  // ctrl_block given as is
  std::string ctrl_block;
  int64_t ctrl_len = INT64_MIN;  // INT64_MIN: the block's real length
  int64_t diff_len = INT64_MIN;
  std::string Build() const;
};

// Runs Debian's bsdiff; empty on success, else the reason.
std::string RunBsdiff(const std::string& old_path, const std::string& new_path, const std::string& patch_path);

}  // namespace testsupport
