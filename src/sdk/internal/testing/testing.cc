/*
 * Test helpers for the update library: raw file reads and stat checks, bzip2 compression,
 * hand-built BSDIFF40 patches, and runs of the external bsdiff and go tools through platform::Run.
 * PatchParts::Build writes each control record and header field with Put and compresses the
 * control, diff and extra blocks with Bz2, so a test can damage any single part on its own. The
 * OpenSSL helpers make P-384 keys, public PEM text, raw SHA-256 digests and signatures over those
 * digests. Sign hashes the data itself, so callers pass the unhashed bytes.
 */
#include "sdk/internal/testing/testing.h"

#include <bzlib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/platform.h"

namespace sdktest {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Uses lstat, so a dangling symlink still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Keeps the permission, setuid, setgid and sticky bits; a path that stat cannot reach gives 0.
unsigned Mode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string Bz2(std::string_view data) {
  // The buffer is sized to bzip2's bound of the input plus 1% plus 600 bytes. The call then
  // overwrites cap with the real compressed size, and out is cut to that size.
  unsigned cap = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(cap, '\0');
  // The arguments select block size 1 (100k), no verbose output and the default work factor.
  int rc = BZ2_bzBuffToBuffCompress(out.data(), &cap, const_cast<char*>(data.data()),
                                    static_cast<unsigned>(data.size()), 1, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(cap);
  return out;
}

namespace {

// Writes v as bsdiff's 8-byte integer: the magnitude in little-endian order, with the sign in the
// top bit of the last byte. For example, -5 becomes 05 00 00 00 00 00 00 80.
void Put(std::string& out, int64_t v) {
  uint8_t b[8];
  bool neg = v < 0;
  // Negating in unsigned arithmetic avoids signed overflow.
  uint64_t mag = neg ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i, mag >>= 8) b[i] = static_cast<uint8_t>(mag);
  b[7] = static_cast<uint8_t>((b[7] & 0x7f) | (neg ? 0x80 : 0));
  out.append(reinterpret_cast<char*>(b), 8);
}

}  // namespace

// The output is magic, control length, diff length and new size, then the three blocks back to
// back. The extra block has no length field and runs to the end. With ctrl {{3,2,0}} and new_size
// -1, the header states a new size of 5.
std::string PatchParts::Build() const {
  std::string block = ctrl_block;
  // With raw_ctrl set, ctrl_block goes in uncompressed and ctrl is only used for the size sum.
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
  // The magic is written exactly as given, whatever its length.
  std::string out = magic;
  Put(out, ctrl_len == INT64_MIN ? static_cast<int64_t>(block.size()) : ctrl_len);
  Put(out, diff_len == INT64_MIN ? static_cast<int64_t>(d.size()) : diff_len);
  Put(out, size);
  return out + block + d + e;
}

// When bsdiff exits unsuccessfully, its combined stdout and stderr become part of the returned
// reason.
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
  // Each added import is used only behind a check for more than five or six arguments. The larger
  // sizes therefore grow the binary without changing a normal run, and Go still accepts them
  // because it rejects unused imports.
  std::string prog = "package main\n\nimport (\n\t\"fmt\"\n";
  if (size >= 1) prog += "\t\"os\"\n";
  if (size >= 2) prog += "\t\"net/http\"\n";
  prog += ")\n\nfunc main() {\n\tfmt.Println(\"" + std::string(message) + "\")\n";
  if (size >= 1) prog += "\tif len(os.Args) > 5 {\n\t\tos.Exit(2)\n\t}\n";
  if (size >= 2) prog += "\tif len(os.Args) > 6 {\n\t\t_ = http.ListenAndServe(os.Args[1], nil)\n\t}\n";
  prog += "}\n";
  WriteFile(src + "/main.go", prog);
  std::string out = dir + "/" + std::string(name);
  // Caches and GOPATH live under dir, GOPROXY=off forbids module downloads, and CGO_ENABLED=0
  // keeps a C toolchain out of the build.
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

std::shared_ptr<EVP_PKEY> GenKey(const char* type) {
  // EC is always turned into curve P-384; any other type goes to OpenSSL's quick key generation
  // unchanged.
  EVP_PKEY* k = std::string_view(type) == "EC" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384")
                                               : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  return std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free);
}

std::shared_ptr<EVP_PKEY> ReadPrivateKey(const std::string& pem_path) {
  std::string pem = ReadFile(pem_path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // A key that cannot be parsed throws, naming the path.
  if (!key) throw std::runtime_error("cannot read private key " + pem_path);
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

std::string PublicPEM(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* p = nullptr;
  long n = BIO_get_mem_data(bio, &p);
  // The text is copied out before BIO_free releases the buffer that p points into.
  std::string pem(p, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

std::string Sha256(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  // Returns the raw 32-byte digest, not hex.
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string Sign(EVP_PKEY* key, std::string_view data) {
  std::string digest = Sha256(data);
  auto* dg = reinterpret_cast<const unsigned char*>(digest.data());
  // No digest is set on ctx, so the key signs the precomputed SHA-256 value as given.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  size_t len = 0;
  // This first sign call has no output buffer and only reports the largest signature size.
  if (!ctx || EVP_PKEY_sign_init(ctx) != 1 || EVP_PKEY_sign(ctx, nullptr, &len, dg, digest.size()) != 1) {
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("cannot sign");
  }
  std::string sig(len, '\0');
  EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, dg, digest.size());
  EVP_PKEY_CTX_free(ctx);
  // A DER ECDSA signature can be shorter than that maximum, so the string is cut to the length
  // actually written.
  sig.resize(len);
  return sig;
}

}  // namespace sdktest
