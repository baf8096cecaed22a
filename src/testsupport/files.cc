/*
 * Test file helpers over platform::File and platform::TempDir that swallow errors: writes give up
 * quietly and reads return empty, so a failure shows up as a later assertion on content. Only
 * TempDir aborts, since no test can go on without it.
 */
#include "testsupport/files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/file.h"

namespace testsupport {

void WriteFile(const std::string& path, std::string_view content, unsigned mode) {
  (void)platform::Remove(path);
  auto f = platform::File::CreateExclusive(path, mode);
  if (!f) return;
  (void)f->WriteAll(content);
  (void)f->Close();
}

std::string ReadFile(const std::string& path) {
  auto f = platform::File::OpenRead(path);
  if (!f) return "";
  auto all = f->ReadAll();
  return all ? std::string(all->view()) : "";
}

bool Exists(const std::string& path) { return platform::Lstat(path).has_value(); }

unsigned Mode(const std::string& path) {
  // Through a symbolic link: what it leads to.
  auto info = platform::Stat(path);
  return info ? info->mode : 0;
}

TempDir::TempDir(std::string_view prefix) {
  auto made = platform::TempDir::Make(prefix);
  if (!made) {
    std::fprintf(stderr, "testsupport::TempDir: %s\n", made.error().message().c_str());
    std::abort();
  }
  dir_ = std::move(*made);
}

std::string TempDir::Write(std::string_view name, std::string_view content, unsigned mode) const {
  std::string p = Join(name);
  std::error_code ec;
  // Errors are dropped into ec; if the parents are missing, WriteFile fails quietly.
  std::filesystem::create_directories(std::filesystem::path(p).parent_path(), ec);
  WriteFile(p, content, mode);
  return p;
}

}  // namespace testsupport
