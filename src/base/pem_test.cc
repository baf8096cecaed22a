#include "base/pem.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(PEM, TheFirstBlockWhateverItsLabel) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // empty: no block
  };
  const Case cases[] = {
      {"plain", "-----BEGIN X-----\naGVsbG8=\n-----END X-----\n", "hello"},
      {"text before, a second block after",
       "key for the build\n-----BEGIN ECDSA PRIVATE KEY-----\naGVs\nbG8=\n-----END ECDSA PRIVATE KEY-----\n"
       "-----BEGIN X-----\nd29ybGQ=\n-----END X-----\n",
       "hello"},
      {"headers are passed over",
       "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\naGVsbG8=\n-----END X-----\n", "hello"},
      {"binary bytes", "-----BEGIN PUBLIC KEY-----\nAP8Agw==\n-----END PUBLIC KEY-----\n",
       std::string("\0\xff\0\x83", 4)},
      {"empty", "", ""},
      {"no block", "not a key at all\n", ""},
      {"no end", "-----BEGIN X-----\naGVsbG8=\n", ""},
      {"labels differ", "-----BEGIN X-----\naGVsbG8=\n-----END Y-----\n", ""},
      {"not base64", "-----BEGIN X-----\n!!!!\n-----END X-----\n", ""},
  };
  for (const Case& c : cases) {
    auto got = DecodePEM(c.text);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().Is(ErrNoPEMBlock())) << c.name << ": " << got.error().message();
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

}  // namespace
}  // namespace base
