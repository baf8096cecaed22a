/*
 * Hashes binaries with SHA-256, signs a given digest with an ECDSA key through OpenSSL's EVP
 * interface, loads that key from PEM text holding SEC 1 DER, and reads whole files. readSigningKey
 * chains readFile and loadSigningKey, and every OpenSSL failure is turned into text by SslReason.
 */
#include "tool/signing.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "base/pem.h"
#include "loglane/log.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "tool/logerr.h"

namespace tool {
namespace {

// The reason of the most recent OpenSSL failure, clearing the thread's error queue.
std::string SslReason(std::string_view fallback) {
  // Takes the earliest queued error and clears the rest, so the next OpenSSL call starts with an
  // empty queue; when the queue was empty, the caller's fallback text is used.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace

Digest computeChecksum(std::string_view bytes) {
  Digest d;
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return d;
}

// A null output buffer first asks for the maximum signature size. The second call writes the
// signature and sets len to its real size, which can be smaller because DER-encoded ECDSA
// signatures vary in length, hence the resize.
base::Result<std::string> signDigest(const PrivateKey& key, const Digest& digest) {
  if (!key.valid()) return base::Fail("sign: no signing key");
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  // Without a message digest set, the context signs the given bytes as the digest itself.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0) return base::Fail("sign: " + SslReason("cannot init"));
  size_t len = 0;
  if (EVP_PKEY_sign(ctx.get(), nullptr, &len, digest.data(), digest.size()) <= 0) {
    return base::Fail("sign: " + SslReason("cannot size signature"));
  }
  std::string sig(len, '\0');
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, digest.data(), digest.size()) <= 0) {
    return base::Fail("sign: " + SslReason("signing failed"));
  }
  sig.resize(len);
  return sig;
}

base::Result<PrivateKey> loadSigningKey(std::string_view pem) {
  auto block = base::DecodePEM(pem);
  if (!block) return base::Fail("Failed to parse signing key. Make sure it is an ECDSA pem-encoded key.");
  // The block holds the private key: wipe it when done.
  struct Wiped {
    std::string& bytes;
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  } der{*block};

  EVP_PKEY* pkey = nullptr;
  // Accepts only a DER, type-specific EC key pair, so a public key or a key of another type fails
  // to decode.
  std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> dctx(
      OSSL_DECODER_CTX_new_for_pkey(&pkey, "DER", "type-specific", "EC", EVP_PKEY_KEYPAIR, nullptr, nullptr),
      OSSL_DECODER_CTX_free);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.bytes.data());
  size_t left = der.bytes.size();
  // Success is also checked through pkey, which stays null when nothing was decoded; EVP_PKEY_free
  // accepts null.
  if (!dctx || !OSSL_DECODER_from_data(dctx.get(), &p, &left) || pkey == nullptr) {
    EVP_PKEY_free(pkey);
    return base::Fail("failed to parse EC private key: " + SslReason("not a SEC 1 EC private key"));
  }
  return PrivateKey(std::shared_ptr<EVP_PKEY>(pkey, EVP_PKEY_free));
}

base::Result<platform::LargeBuffer> readBinary(const std::string& path) {
  ARV_TRY(platform::File file, platform::File::OpenRead(path));
  return file.ReadAll();
}

base::Result<std::string> readFile(const std::string& path) {
  ARV_TRY(platform::LargeBuffer bytes, readBinary(path));
  return std::string(bytes.view());
}

base::Result<PrivateKey> readSigningKey(const std::string& path) {
  auto bytes = readFile(path);
  // Logs the outcome of the read, error included, before any early return.
  loglane::Debug("read signing key file", "path", path, "err", errOf(bytes));
  if (!bytes) {
    return base::Fail("Could not read the signing key located at " + path +
                      ". Double check to make sure that the key exists and is readable.\n\n   err: " +
                      bytes.error().message() + "\n");
  }
  return loadSigningKey(*bytes);
}

}  // namespace tool
