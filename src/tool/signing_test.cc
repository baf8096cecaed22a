/*
 * Checks the signing helpers: the checksum is plain SHA-256, any PEM label is accepted and its key
 * signs the digest verifiably, bad input gives the expected error prefixes, and a missing key file
 * gives the full message.
 */
#include "tool/signing.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "testsupport/files.h"
#include "testsupport/keys.h"
#include "testsupport/model.h"

namespace tool {
namespace {

using testsupport::MakeKey;
using testsupport::Pem;
using testsupport::TestKey;
using testsupport::Verify;

TEST(Signing, ChecksumIsSha256) {
  EXPECT_EQ(base::Hex(computeChecksum("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Signing, LoadedKeySignsTheDigestItself) {
  TestKey k = MakeKey();
  // Any label is taken, and text before the block is skipped.
  for (std::string text :
       {Pem("ECDSA PRIVATE KEY", k.sec1), "some notes\n" + Pem("WHATEVER", k.sec1) + Pem("X", "junk")}) {
    auto key = loadSigningKey(text);
    ASSERT_TRUE(key) << key.error().message();
    Digest d = computeChecksum("binary bytes");
    auto sig = signDigest(*key, d);
    ASSERT_TRUE(sig) << sig.error().message();
    EXPECT_EQ(static_cast<unsigned char>((*sig)[0]), 0x30);  // a DER SEQUENCE
    EXPECT_TRUE(Verify(k.pkix, d, *sig));
    // ECDSA draws a random nonce for every signature, so two signatures of one digest differ.
    EXPECT_NE(*signDigest(*key, d), *sig);  // a fresh nonce every time
  }
}

TEST(Signing, BadKeysFail) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", "Failed to parse signing key. Make sure it is an ECDSA pem-encoded key."},
      {"no pem here", "Failed to parse signing key. Make sure it is an ECDSA pem-encoded key."},
      {Pem("ECDSA PRIVATE KEY", "not der"), "failed to parse EC private key"},
      {Pem("PUBLIC KEY", MakeKey().pkix), "failed to parse EC private key"},
  };
  for (const auto& c : cases) {
    auto key = loadSigningKey(c.text);
    ASSERT_FALSE(key) << c.text;
    // Only the prefix is compared, because OpenSSL's reason follows it.
    EXPECT_EQ(key.error().message().substr(0, c.want.size()), c.want) << key.error().message();
  }
}

TEST(Signing, ReadSigningKeyFromFile) {
  testsupport::TempDir dir;
  std::string path = dir.Write("arvolen.key", Pem("ECDSA PRIVATE KEY", MakeKey().sec1));
  EXPECT_TRUE(readSigningKey(path));

  auto missing = readSigningKey(dir.Join("nope.key"));
  ASSERT_FALSE(missing);
  // The inner reason is the platform's own "open <path>: <reason>" text.
  EXPECT_EQ(missing.error().message(), "Could not read the signing key located at " + dir.Join("nope.key") +
                                           ". Double check to make sure that the key exists and is readable.\n\n"
                                           "   err: open " +
                                           dir.Join("nope.key") + ": No such file or directory\n");
}

}  // namespace
}  // namespace tool
