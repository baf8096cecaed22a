// `genkey`: a P-384 ECDSA key pair for signing releases, written to two new PEM files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tool {

struct KeyPEMs {
  std::string privateKey;  // "ECDSA PRIVATE KEY": SEC 1 DER with the curve name and the public key
  std::string publicKey;   // "ECDSA PUBLIC KEY": PKIX SubjectPublicKeyInfo DER
};

// A fresh key pair on P-384, both halves PEM-encoded.
base::Result<KeyPEMs> genECDSAKey();

// Creates the file (never replacing one of that name) with `perm`, writes `contents` and closes
// it; every short write and a failed close are errors. Returns the file's absolute path.
base::Result<std::string> writeFile(const std::string& path, std::string_view contents, uint32_t perm);

// Writes the private key (0600) first, then the public key (0644), printing each absolute path.
base::Status genKey(const std::string& publicKeyPath, const std::string& privateKeyPath);

}  // namespace tool
