#include "base/pem.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>
#include <memory>

namespace base {

const Error& ErrNoPEMBlock() {
  static const Error e("no PEM block");
  return e;
}

Result<std::string> DecodePEM(std::string_view text) {
  // A length the memory reader cannot take would make it measure a C string instead.
  if (text.size() > INT_MAX) return Fail(ErrNoPEMBlock());
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  int ok = bio ? PEM_read_bio(bio.get(), &name, &header, &data, &len) : 0;
  ERR_clear_error();
  OPENSSL_free(name);
  OPENSSL_free(header);
  if (!ok) return Fail(ErrNoPEMBlock());
  std::string der(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
  OPENSSL_clear_free(data, static_cast<size_t>(len));
  return der;
}

}  // namespace base
