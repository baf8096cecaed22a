// The release signing key: loading it from PEM, hashing binaries and signing their digests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace tool {

// An ECDSA private key. Copies share one key, which is only read after loading, so the build
// workers can sign with it at the same time.
class PrivateKey {
 public:
  PrivateKey() = default;
  explicit PrivateKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  bool valid() const { return key_ != nullptr; }
  EVP_PKEY* get() const { return key_.get(); }

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

using Digest = std::array<uint8_t, 32>;

// The SHA-256 digest of `bytes`.
Digest computeChecksum(std::string_view bytes);

// The ECDSA signature (ASN.1 DER) of the digest itself; the digest is not hashed again.
base::Result<std::string> signDigest(const PrivateKey& key, const Digest& digest);

// The key in the first PEM block of `pem`, whatever its type label, read as a SEC 1 EC private key.
base::Result<PrivateKey> loadSigningKey(std::string_view pem);

// loadSigningKey of the file's contents.
base::Result<PrivateKey> readSigningKey(const std::string& path);

// Reads a whole file. Errors read "open <path>: <reason>" like the platform's own.
base::Result<std::string> readFile(const std::string& path);
// The same into a buffer of its own, for binaries: no copy, few page faults.
base::Result<platform::LargeBuffer> readBinary(const std::string& path);

}  // namespace tool
