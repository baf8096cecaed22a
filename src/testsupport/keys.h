// Keys and signatures for tests, made as the release tool makes them: P-384 keys, ECDSA over the
// SHA-256 digest, DER signatures. For tests only; any thread.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace testsupport {

std::shared_ptr<EVP_PKEY> GenKey(const char* type = "EC");  // EC means P-384
std::shared_ptr<EVP_PKEY> ReadPrivateKey(const std::string& pem_path);
std::string PublicPEM(EVP_PKEY* key);
std::string Sha256(std::string_view data);
std::string Sign(EVP_PKEY* key, std::string_view data);

// A fresh P-384 key as SEC 1 DER and the public half as PKIX DER.
struct TestKey {
  std::string sec1, pkix;
};
TestKey MakeKey();

// DER wrapped as PEM under the given label.
std::string Pem(std::string_view label, std::string_view der);

// Whether sig is a valid signature of the digest by the PKIX DER public key.
bool Verify(const std::string& pkix, std::span<const uint8_t> digest, const std::string& sig);

}  // namespace testsupport
