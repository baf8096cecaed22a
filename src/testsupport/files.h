// Files for tests: a scratch directory removed with its contents, and whole-file reads and writes
// that a test can make in one line. For tests only; any thread, one TempDir per test.
#pragma once

#include <string>
#include <string_view>

#include "platform/file.h"

namespace testsupport {

// Replaces the file at path with a fresh one holding `content`, so an old mode or link does not
// carry over; the permission bits are `mode` whatever the umask says.
void WriteFile(const std::string& path, std::string_view content, unsigned mode = 0644);

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Whether the path names anything, a dangling symbolic link included.
bool Exists(const std::string& path);

// The permission bits of the file the path leads to; 0 when there is none.
unsigned Mode(const std::string& path);

class TempDir {
 public:
  // The directory is <temporary directory>/<prefix>-XXXXXX. Without one the test cannot go on, so a
  // failure stops the process with the reason rather than handing out an empty path.
  explicit TempDir(std::string_view prefix = "arvolen-test");

  const std::string& path() const { return dir_.path(); }
  std::string Join(std::string_view name) const { return dir_.Join(name); }

  // Writes a file below the directory (making its parents) with the given permission bits and
  // returns its path.
  std::string Write(std::string_view name, std::string_view content, unsigned mode = 0644) const;

 private:
  platform::TempDir dir_;
};

}  // namespace testsupport
