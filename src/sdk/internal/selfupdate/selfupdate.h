// Replaces an executable with a downloaded update: builds the new content in memory (whole or
// from a patch), verifies its checksum and signature, writes it beside the target and swaps it in
// by renames, rolling back when the swap fails.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "sdk/internal/stream/stream.h"

namespace selfupdate {

// Digest algorithms by number; a number without an implementation here is "not available".
enum class Hash : uint32_t {
  kUnset = 0,
  kMD4 = 1,  // known, not implemented
  kMD5 = 2,
  kSHA1 = 3,
  kSHA224 = 4,
  kSHA256 = 5,
  kSHA384 = 6,
  kSHA512 = 7,
};

using PublicKey = std::shared_ptr<EVP_PKEY>;

// Parses a PKIX (SubjectPublicKeyInfo) DER public key of any kind.
base::Result<PublicKey> ParsePKIXPublicKey(std::span<const uint8_t> der);

class Patcher {
 public:
  virtual ~Patcher() = default;
  virtual base::Status Patch(stream::Reader& old_content, stream::Writer& new_content, stream::Reader& patch) const = 0;
};
using PatchFunc = std::function<base::Status(stream::Reader&, stream::Writer&, stream::Reader&)>;
std::shared_ptr<const Patcher> patchFn(PatchFunc f);

class Verifier {
 public:
  virtual ~Verifier() = default;
  virtual base::Status VerifySignature(std::span<const uint8_t> digest, std::span<const uint8_t> signature,
                                       Hash hash, const PublicKey& key) const = 0;
};
using VerifyFunc = std::function<base::Status(std::span<const uint8_t>, std::span<const uint8_t>, Hash, const PublicKey&)>;
std::shared_ptr<const Verifier> verifyFn(VerifyFunc f);

// ECDSA over the digest, signature as an ASN.1 DER SEQUENCE of R and S.
std::shared_ptr<const Verifier> NewECDSAVerifier();

// The file-system steps of an update, replaceable so that tests can make one of them fail.
struct FileOps {
  // Creates a new file for writing, never following a symbolic link or opening an existing file.
  std::function<base::Result<stream::File>(const std::string& path, uint32_t mode)> openFile;
  std::function<base::Status(const std::string& from, const std::string& to)> rename;
  static FileOps OS();
};

// The swap failed and so did moving the old executable back. `err` is the swap's error.
struct rollbackErr : base::Payload {
  base::Error err;
  base::Error rollback;
  rollbackErr(base::Error e, base::Error r) : err(std::move(e)), rollback(std::move(r)) {}
};

// Largest update (whole file or patch) read into memory, unless a caller sets another.
inline constexpr uint64_t kDefaultMaxUpdateSize = uint64_t{1} << 30;

struct Options {
  std::string TargetPath;  // empty: the running executable
  uint32_t TargetMode = 0;  // 0: 0755
  std::optional<std::string> Checksum;
  std::shared_ptr<EVP_PKEY> PublicKey;
  std::optional<std::string> Signature;
  std::shared_ptr<const selfupdate::Verifier> Verifier;  // none: ECDSA
  selfupdate::Hash Hash = selfupdate::Hash::kUnset;      // unset: SHA-256
  std::shared_ptr<const selfupdate::Patcher> Patcher;    // none: the update is the whole file
  std::string OldSavePath;  // empty: ".<name>.old", removed after success
  uint64_t MaxUpdateSize = kDefaultMaxUpdateSize;
  FileOps Files = FileOps::OS();

  // Probes that the new file can be created beside the target, before anything is downloaded.
  base::Status CheckPermissions() const;

  // Parts of Apply, exposed for callers that build the content themselves.
  base::Result<std::string> applyPatch(stream::Reader& patch) const;
  base::Status verifyChecksum(std::string_view content) const;
  base::Status verifySignature(std::string_view content) const;
};

// Applies an update read from `update`. Refuses to run without a checksum or a signature to check
// it by: downloaded code is never installed unchecked.
base::Status Apply(stream::Reader& update, Options opts);

base::Result<std::string> checksumFor(Hash hash, std::string_view content);

// Hides a file where the platform has such a thing; a no-op success elsewhere.
base::Status hideFile(const std::string& path);

// ".<name>.new" and ".<name>.old" beside path.
std::string NewPath(const std::string& target);
std::string OldPath(const std::string& target);

}  // namespace selfupdate
