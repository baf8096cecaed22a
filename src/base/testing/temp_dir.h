// A scratch directory for tests: made fresh under the temporary directory, removed with its
// contents at the end.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace base::testing {

// Replaces the file at path with a fresh one, so an old mode or link does not carry over.
inline void WriteFile(const std::string& path, std::string_view content, unsigned mode = 0644) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::ofstream f(path, std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  f.close();
  ::chmod(path.c_str(), mode);
}

class TempDir {
 public:
  // The directory is <temporary directory>/<prefix>-XXXXXX. Without one the test cannot go on, so a
  // failure stops the process with the reason rather than handing out an empty path.
  explicit TempDir(std::string_view prefix) {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) Die("temporary directory", ec.message().c_str());
    std::string tmpl = (tmp / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) Die(tmpl.c_str(), std::strerror(errno));
    path_ = std::move(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes a file below the directory (making its parents) with the given permission bits and
  // returns its path.
  std::string Write(std::string_view name, std::string_view content, unsigned mode = 0644) const {
    std::string p = Join(name);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path(), ec);
    WriteFile(p, content, mode);
    return p;
  }

 private:
  [[noreturn]] static void Die(const char* what, const char* why) {
    std::fprintf(stderr, "base::testing::TempDir: cannot create %s: %s\n", what, why);
    std::abort();
  }

  std::string path_;
};

}  // namespace base::testing
