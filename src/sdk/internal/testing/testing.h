// Helpers shared by the update library's tests: scratch directories, files, hand-made patches.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/temp_dir.h"

namespace sdktest {

// A fresh directory under the temporary directory, removed with everything in it on destruction.
class TempDir : public base::testing::TempDir {
 public:
  TempDir() : base::testing::TempDir("arvsdk") {}
};

using base::testing::WriteFile;
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
unsigned Mode(const std::string& path);  // permission bits

std::string Bz2(std::string_view data);

struct Ctrl {
  int64_t add, copy, seek;
};

// A BSDIFF40 patch from its parts; the header lengths follow the blocks unless overridden.
struct PatchParts {
  std::vector<Ctrl> ctrl;
  std::string diff;   // raw, compressed on Build
  std::string extra;  // raw, compressed on Build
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

// Builds a small Go program with `go build` in dir (temporary GOCACHE and GOPATH, no network);
// returns the binary's path or empty with *why set. The program prints `message`; `size` 1 adds
// the os package, 2 also net/http (several MB).
std::string BuildGo(const std::string& dir, std::string_view name, std::string_view message, int size,
                    std::string* why);

// Keys and signatures as the release tool makes them: ECDSA over the SHA-256 digest, DER.
std::shared_ptr<EVP_PKEY> GenKey(const char* type = "EC");  // EC means P-384
std::shared_ptr<EVP_PKEY> ReadPrivateKey(const std::string& pem_path);
std::string PublicPEM(EVP_PKEY* key);
std::string Sha256(std::string_view data);
std::string Sign(EVP_PKEY* key, std::string_view data);

}  // namespace sdktest
