#include "tests/service/tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace servicedouble {
namespace {

struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(FILE* f) const { fclose(f); }
};

// Builds one extension from its text form, with the certificate as both issuer and subject, which
// the subject key identifier hash needs. It then appends the extension, and the local one is freed
// on return either way.
bool AddExt(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Deleter> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

}  // namespace

base::Result<CertFiles> MakeSelfSignedCert(const std::string& dir) {
  std::unique_ptr<EVP_PKEY, Deleter> key(EVP_EC_gen("P-256"));
  if (!key) return base::Fail("tls: cannot make a key");
  std::unique_ptr<X509, Deleter> cert(X509_new());
  // Version value 2 is X.509 v3, the version that can carry extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The certificate is valid from a minute in the past, so a client clock slightly behind still
  // accepts it, until 24 hours ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (!AddExt(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !AddExt(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExt(cert.get(), NID_subject_key_identifier, "hash")) {
    return base::Fail("tls: cannot add the certificate extensions");
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return base::Fail("tls: cannot sign");

  CertFiles out{dir + "/cert.pem", dir + "/key.pem"};
  // The "wx" mode creates each file exclusively and fails if it already exists.
  std::unique_ptr<FILE, Deleter> cf(fopen(out.cert.c_str(), "wx"));
  std::unique_ptr<FILE, Deleter> kf(fopen(out.key.c_str(), "wx"));
  if (!cf || !kf) return base::Fail("tls: cannot create the files in " + dir);
  if (PEM_write_X509(cf.get(), cert.get()) != 1 ||
      PEM_write_PrivateKey(kf.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return base::Fail("tls: cannot write the files in " + dir);
  }
  // release() hands each FILE back so it is closed exactly once here, where an error from the
  // final flush on close is caught.
  if (fclose(cf.release()) != 0 || fclose(kf.release()) != 0) return base::Fail("tls: cannot write the files");
  return out;
}

}  // namespace servicedouble
