#include "tool/genkey.h"

#include <filesystem>
#include <memory>
#include <optional>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "loglane/log.h"
#include "platform/file.h"
#include "tool/printer.h"

namespace tool {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

// The reason of the latest OpenSSL failure, leaving the thread's error queue empty.
std::string opensslReason(std::string_view step) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(step) + " failed";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return std::string(step) + ": " + buf;
}

// The DER text `i2d` gives for the key.
template <typename I2D>
base::Result<std::string> der(EVP_PKEY* key, I2D i2d, std::string_view step) {
  unsigned char* buf = nullptr;
  int n = i2d(key, &buf);
  if (n <= 0 || buf == nullptr) return base::Fail(opensslReason(step));
  std::string out(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  OPENSSL_free(buf);
  return out;
}

base::Result<std::string> pemBlock(const char* type, const std::string& der) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
  if (!bio || PEM_write_bio(bio.get(), type, "", reinterpret_cast<const unsigned char*>(der.data()),
                            static_cast<long>(der.size())) <= 0) {
    return base::Fail(opensslReason("PEM encoding"));
  }
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

// The "err" value of a step's record: nil when the step succeeded.
template <typename T>
std::optional<base::Error> errOf(const base::Result<T>& r) {
  return r ? std::nullopt : std::optional<base::Error>(r.error());
}

}  // namespace

base::Result<KeyPEMs> genECDSAKey() {
  // The records carry the outcome only: never a key or its encoding.
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
  base::Status made;
  if (!key) made = base::Fail(opensslReason("key generation"));
  loglane::Debug("generate ecdsa key", "err", errOf(made));
  ARV_CHECK(made);

  auto priv = der(key.get(), i2d_PrivateKey, "private key encoding");
  loglane::Debug("encode private key", "err", errOf(priv));
  if (!priv) return base::Fail(priv.error());
  auto pub = der(key.get(), i2d_PUBKEY, "public key encoding");
  loglane::Debug("encode public key", "err", errOf(pub));
  if (!pub) return base::Fail(pub.error());

  KeyPEMs pems;
  auto privPEM = pemBlock("ECDSA PRIVATE KEY", *priv);
  OPENSSL_cleanse(priv->data(), priv->size());
  if (!privPEM) return base::Fail(privPEM.error());
  pems.privateKey = std::move(*privPEM);
  ARV_TRY(pems.publicKey, pemBlock("ECDSA PUBLIC KEY", *pub));
  return pems;
}

base::Result<std::string> writeFile(const std::string& path, std::string_view contents, uint32_t perm) {
  // An empty name is the working directory itself, whose creation then fails as any existing
  // file's does, with its record.
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path.empty() ? "." : path, ec);
  if (ec) return base::Fail("absolute path of " + path + ": " + ec.message());
  std::string absPath = abs.lexically_normal().string();
  if (absPath.size() > 1 && absPath.back() == '/') absPath.pop_back();

  auto file = platform::File::CreateExclusive(absPath, perm, platform::File::Perm::kUmask);
  std::optional<base::Error> openErr;
  if (!file) openErr = file.error();
  loglane::Error("create key file", "path", absPath, "err", openErr);
  if (openErr) return base::Fail(*openErr);
  ARV_CHECK(file->WriteAll(contents));
  // A key whose close failed may not be on disk: that is a failure too.
  ARV_CHECK(file->Close());
  return absPath;
}

base::Status genKey(const std::string& publicKeyPath, const std::string& privateKeyPath) {
  auto pems = genECDSAKey();
  if (!pems) return base::Fail("Failed to generate ecsda key: " + pems.error().message());
  ARV_TRY(std::string privPath, writeFile(privateKeyPath, pems->privateKey, 0600));
  pprint("Private key file", privPath);
  ARV_TRY(std::string pubPath, writeFile(publicKeyPath, pems->publicKey, 0644));
  pprint("Public key file", pubPath);
  OPENSSL_cleanse(pems->privateKey.data(), pems->privateKey.size());
  return {};
}

}  // namespace tool
