/*
 * Builds test keys, digests and signatures with OpenSSL's EVP interfaces, handing keys out as
 * shared_ptr with EVP_PKEY_free as the deleter. Sign hashes with SHA-256 and signs the raw digest,
 * so Verify takes a digest rather than the message. The encoding helpers write into memory BIOs
 * and copy the bytes out before freeing them.
 */
#include "testsupport/keys.h"

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "testsupport/files.h"

namespace testsupport {

std::shared_ptr<EVP_PKEY> GenKey(const char* type) {
  // EC keygen needs a curve, so "EC" names P-384; any other type name is passed without extra
  // parameters.
  EVP_PKEY* k = std::string_view(type) == "EC" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384")
                                               : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  return std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free);
}

std::shared_ptr<EVP_PKEY> ReadPrivateKey(const std::string& pem_path) {
  std::string pem = ReadFile(pem_path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) throw std::runtime_error("cannot read private key " + pem_path);
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

std::string PublicPEM(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* p = nullptr;
  // The pointer refers to the BIO's own buffer, so the string copies it before BIO_free.
  long n = BIO_get_mem_data(bio, &p);
  std::string pem(p, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

std::string Sha256(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string Sign(EVP_PKEY* key, std::string_view data) {
  std::string digest = Sha256(data);
  auto* dg = reinterpret_cast<const unsigned char*>(digest.data());
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  size_t len = 0;
  // With a null output, EVP_PKEY_sign reports the largest signature length; the second call writes
  // and sets the actual DER length, which for ECDSA can be shorter, hence the resize.
  if (!ctx || EVP_PKEY_sign_init(ctx) != 1 || EVP_PKEY_sign(ctx, nullptr, &len, dg, digest.size()) != 1) {
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("cannot sign");
  }
  std::string sig(len, '\0');
  EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, dg, digest.size());
  EVP_PKEY_CTX_free(ctx);
  sig.resize(len);
  return sig;
}

TestKey MakeKey() {
  std::shared_ptr<EVP_PKEY> k = GenKey();
  TestKey out;
  unsigned char* buf = nullptr;
  size_t len = 0;
  // KEYPAIR with the "type-specific" structure yields SEC 1 ECPrivateKey DER; i2d_PUBKEY below
  // yields the PKIX SubjectPublicKeyInfo form.
  OSSL_ENCODER_CTX* enc = OSSL_ENCODER_CTX_new_for_pkey(k.get(), EVP_PKEY_KEYPAIR, "DER", "type-specific", nullptr);
  OSSL_ENCODER_to_data(enc, &buf, &len);
  out.sec1.assign(reinterpret_cast<char*>(buf), len);
  OPENSSL_free(buf);
  OSSL_ENCODER_CTX_free(enc);
  buf = nullptr;
  int n = i2d_PUBKEY(k.get(), &buf);
  out.pkix.assign(reinterpret_cast<char*>(buf), n);
  OPENSSL_free(buf);
  return out;
}

std::string Pem(std::string_view label, std::string_view der) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio(b, std::string(label).c_str(), "", reinterpret_cast<const unsigned char*>(der.data()),
                static_cast<long>(der.size()));
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string out(p, n);
  BIO_free(b);
  return out;
}

bool Verify(const std::string& pkix, std::span<const uint8_t> digest, const std::string& sig) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pkix.data());
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(pkix.size()));
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pub, nullptr);
  EVP_PKEY_verify_init(ctx);
  // Returns 1 only for a valid signature; 0 and negative errors both map to false.
  int ok = EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(), digest.data(),
                           digest.size());
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pub);
  return ok == 1;
}

}  // namespace testsupport
