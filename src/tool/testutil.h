// Helpers for the tool's tests: scratch directories, files, fresh P-384 keys as PEM, signature checks.
#pragma once

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "lib/dov/init.h"
#include "loglane/log.h"
#include "tool/signing.h"

namespace tool {

// The data model's tables, filled once per test process before any test runs; log records dropped.
class ModelInit : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dov::Init());
    // The tool's logging options discard records unless asked; so do the tests.
    loglane::Root().SetHandler(loglane::DiscardHandler());
  }
};
inline ::testing::Environment* const kModelInit = ::testing::AddGlobalTestEnvironment(new ModelInit);

// A fresh directory, removed with its contents at the end of the test.
class ScratchDir : public base::testing::TempDir {
 public:
  ScratchDir() : TempDir("arvolen-test") {}
};

// A fresh P-384 key as SEC 1 DER and the public half as PKIX DER.
struct TestKey {
  std::string sec1, pkix;
};

inline TestKey makeKey() {
  EVP_PKEY* k = EVP_EC_gen("P-384");
  TestKey out;
  unsigned char* buf = nullptr;
  size_t len = 0;
  OSSL_ENCODER_CTX* enc = OSSL_ENCODER_CTX_new_for_pkey(k, EVP_PKEY_KEYPAIR, "DER", "type-specific", nullptr);
  OSSL_ENCODER_to_data(enc, &buf, &len);
  out.sec1.assign(reinterpret_cast<char*>(buf), len);
  OPENSSL_free(buf);
  OSSL_ENCODER_CTX_free(enc);
  buf = nullptr;
  int n = i2d_PUBKEY(k, &buf);
  out.pkix.assign(reinterpret_cast<char*>(buf), n);
  OPENSSL_free(buf);
  EVP_PKEY_free(k);
  return out;
}

inline std::string pem(std::string_view label, std::string_view der) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio(b, std::string(label).c_str(), "", reinterpret_cast<const unsigned char*>(der.data()),
                static_cast<long>(der.size()));
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string out(p, n);
  BIO_free(b);
  return out;
}

inline bool verify(const std::string& pkix, const Digest& d, const std::string& sig) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pkix.data());
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(pkix.size()));
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pub, nullptr);
  EVP_PKEY_verify_init(ctx);
  int ok = EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(), d.data(), d.size());
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pub);
  return ok == 1;
}

}  // namespace tool
