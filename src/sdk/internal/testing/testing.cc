#include "sdk/internal/testing/testing.h"

#include <bzlib.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/platform.h"

namespace sdktest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/arvsdk.XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, std::string_view data, unsigned mode) {
  std::filesystem::remove(path);
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  f.close();
  ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

unsigned Mode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string Bz2(std::string_view data) {
  unsigned cap = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(cap, '\0');
  int rc = BZ2_bzBuffToBuffCompress(out.data(), &cap, const_cast<char*>(data.data()),
                                    static_cast<unsigned>(data.size()), 9, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(cap);
  return out;
}

namespace {

void Put(std::string& out, int64_t v) {
  uint8_t b[8];
  bool neg = v < 0;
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
  if (size == -1) {
    size = 0;
    for (const Ctrl& c : ctrl) size += c.add + c.copy;
  }
  std::string out = magic;
  Put(out, ctrl_len == INT64_MIN ? static_cast<int64_t>(block.size()) : ctrl_len);
  Put(out, diff_len == INT64_MIN ? static_cast<int64_t>(d.size()) : diff_len);
  Put(out, size);
  return out + block + d + e;
}

std::string RunBsdiff(const std::string& old_path, const std::string& new_path, const std::string& patch_path) {
  auto done = platform::Run({.path = "bsdiff", .args = {old_path, new_path, patch_path},
                             .output = platform::Output::kCombined});
  if (!done) return done.error().message();
  if (!done->status.Success()) return done->status.String() + ": " + done->output;
  return "";
}

std::string BuildGo(const std::string& dir, std::string_view name, std::string_view message, int size,
                    std::string* why) {
  auto go = platform::LookPath("go");
  if (!go) {
    *why = "go not found: " + go.error().message();
    return "";
  }
  std::string src = dir + "/" + std::string(name) + "-src";
  std::filesystem::create_directories(src);
  WriteFile(src + "/go.mod", "module example.com/" + std::string(name) + "\n\ngo 1.19\n");
  std::string prog = "package main\n\nimport (\n\t\"fmt\"\n";
  if (size >= 1) prog += "\t\"os\"\n";
  if (size >= 2) prog += "\t\"net/http\"\n";
  prog += ")\n\nfunc main() {\n\tfmt.Println(\"" + std::string(message) + "\")\n";
  if (size >= 1) prog += "\tif len(os.Args) > 5 {\n\t\tos.Exit(2)\n\t}\n";
  if (size >= 2) prog += "\tif len(os.Args) > 6 {\n\t\t_ = http.ListenAndServe(os.Args[1], nil)\n\t}\n";
  prog += "}\n";
  WriteFile(src + "/main.go", prog);
  std::string out = dir + "/" + std::string(name);
  std::vector<std::string> env = platform::MergeEnv(
      platform::Environ(), {"GOCACHE=" + dir + "/gocache", "GOPATH=" + dir + "/gopath", "GOPROXY=off",
                            "GOFLAGS=", "CGO_ENABLED=0", "GO111MODULE=on"});
  auto done = platform::Run({.path = *go, .args = {"build", "-o", out, "."}, .env = env, .dir = src,
                             .output = platform::Output::kCombined});
  if (!done) {
    *why = done.error().message();
    return "";
  }
  if (!done->status.Success()) {
    *why = done->status.String() + ": " + done->output;
    return "";
  }
  return out;
}

}  // namespace sdktest
