// Test certificates for serving the double over https.
#pragma once

#include <string>

#include "base/error.h"

namespace servicedouble {

struct CertFiles {
  std::string cert;  // PEM certificate, also the CA file a client trusts
  std::string key;   // PEM private key
};

// Writes a fresh self-signed certificate for 127.0.0.1 and localhost (a P-256 key, valid for a
// day) into `dir` as cert.pem and key.pem.
base::Result<CertFiles> MakeSelfSignedCert(const std::string& dir);

}  // namespace servicedouble
