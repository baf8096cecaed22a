#include "testsupport/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file.h"

namespace testsupport {
namespace {

[[noreturn]] void Die(const char* what, const char* why) {
  std::fprintf(stderr, "testsupport::TempDir: cannot create %s: %s\n", what, why);
  std::abort();
}

}  // namespace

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
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = f->Read(buf);
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

bool Exists(const std::string& path) { return platform::Lstat(path).has_value(); }

unsigned Mode(const std::string& path) {
  auto info = platform::Lstat(path);
  if (!info) return 0;
  if (info->regular || info->directory) return info->mode;
  // A symbolic link or something special: what it leads to.
  auto f = platform::File::OpenRead(path);
  if (!f) return 0;
  auto target = f->Stat();
  return target ? target->mode : 0;
}

TempDir::TempDir(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) Die("temporary directory", ec.message().c_str());
  std::string tmpl = (tmp / (std::string(prefix) + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) Die(tmpl.c_str(), std::strerror(errno));
  path_ = std::move(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(std::string_view name, std::string_view content, unsigned mode) const {
  std::string p = Join(name);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(p).parent_path(), ec);
  WriteFile(p, content, mode);
  return p;
}

}  // namespace testsupport
