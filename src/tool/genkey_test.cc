/*
 * Tests key generation and key-file writing against OpenSSL and the file system. The key test
 * parses both PEM blocks back, checks their labels, the public DER size, the curve and that both
 * halves hold the same key, and that a second call yields a different key. The file tests check
 * exclusive creation and the mode under a fixed umask, the exact errors for an existing file, a
 * missing directory and an empty name, and that a write cut short by the file-size limit is
 * reported.
 */
#include "tool/genkey.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "testsupport/files.h"

namespace tool {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// The DER body of a PEM text, with its type label.
std::pair<std::string, std::string> pemBody(const std::string& pem) {
  // Reads only the first PEM block; the name and header buffers OpenSSL allocates are freed below.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  char *name = nullptr, *header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  EXPECT_EQ(PEM_read_bio(bio, &name, &header, &data, &len), 1);
  std::pair<std::string, std::string> out{name ? name : "", std::string(reinterpret_cast<char*>(data), len)};
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  BIO_free(bio);
  return out;
}

std::string curveName(EVP_PKEY* k) {
  char name[64] = {};
  // OpenSSL reports the group by its short name; for P-384 that is "secp384r1".
  EXPECT_EQ(EVP_PKEY_get_utf8_string_param(k, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, nullptr), 1);
  return name;
}

TEST(GenECDSAKey, GivesAMatchingP384Pair) {
  auto pems = genECDSAKey();
  ASSERT_TRUE(pems) << pems.error().message();
  auto [privType, privDer] = pemBody(pems->privateKey);
  auto [pubType, pubDer] = pemBody(pems->publicKey);
  EXPECT_EQ(privType, "ECDSA PRIVATE KEY");
  EXPECT_EQ(pubType, "ECDSA PUBLIC KEY");
  // 120 bytes is a P-384 SubjectPublicKeyInfo: a 97-byte uncompressed point in a 100-byte BIT
  // STRING, plus an 18-byte algorithm sequence (two OIDs), under a 2-byte outer header.
  EXPECT_EQ(pubDer.size(), 120u);

  const auto* p = reinterpret_cast<const unsigned char*>(privDer.data());
  EVP_PKEY* priv = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(privDer.size()));
  ASSERT_NE(priv, nullptr);
  p = reinterpret_cast<const unsigned char*>(pubDer.data());
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(pubDer.size()));
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(curveName(priv), "secp384r1");
  // EVP_PKEY_eq returns 1 only when the public components match, proving both files hold one key
  // pair.
  EXPECT_EQ(EVP_PKEY_eq(priv, pub), 1);
  EVP_PKEY_free(priv);
  EVP_PKEY_free(pub);

  auto other = genECDSAKey();
  ASSERT_TRUE(other);
  // A repeated private key would mean generation is not drawing fresh randomness.
  EXPECT_NE(other->privateKey, pems->privateKey);
}

TEST(WriteFile, CreatesOnlyNewFiles) {
  testsupport::TempDir dir("genkey");
  ::umask(022);
  auto path = writeFile(dir.Join("k"), "secret", 0600);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, dir.Join("k"));
  EXPECT_EQ(fs::status(*path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  auto again = writeFile(dir.Join("k"), "other", 0644);
  ASSERT_FALSE(again);
  // The second call must fail without touching the first file: its content stays "secret", not
  // "other".
  EXPECT_EQ(again.error().message(), "open " + *path + ": File exists");
  EXPECT_EQ(testsupport::ReadFile(*path), "secret");

  auto missing = writeFile(dir.Join("no/such/k"), "x", 0600);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), HasSubstr("No such file or directory"));
  // No name: the working directory, which exists.
  auto none = writeFile("", "x", 0600);
  ASSERT_FALSE(none);
  // An empty name becomes the working directory, so the error names current_path rather than an
  // empty string.
  EXPECT_EQ(none.error().message(), "open " + fs::current_path().string() + ": File exists");
}

TEST(WriteFile, AShortWriteIsAnError) {
  testsupport::TempDir dir("genkey");
  // The file-size limit cuts the write short; the signal it would raise is ignored so that the
  // write returns the error instead.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Limit and handler are restored before any assertion, so a failing check cannot leave the
  // process restricted.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // A 10-byte cap against 100 bytes written guarantees a short write.
  small.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = writeFile(dir.Join("big"), std::string(100, 'k'), 0600);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(r);
  // StartsWith, because the message may carry detail after the system error text.
  EXPECT_THAT(r.error().message(), StartsWith("write " + dir.Join("big") + ": File too large"));
}

}  // namespace
}  // namespace tool
