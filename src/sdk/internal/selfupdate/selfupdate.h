// Replaces an executable with a downloaded update: builds the new content in memory (whole or
// from a patch), verifies its checksum and signature, writes it beside the target and swaps it in
// by one rename, keeping the previous build until the new one is in place. Runs on the caller's
// thread; concurrent applies to one target wait for each other.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "platform/file.h"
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
  virtual base::Status VerifySignature(std::span<const uint8_t> digest, std::span<const uint8_t> signature, Hash hash,
                                       const PublicKey& key) const = 0;
};
using VerifyFunc =
    std::function<base::Status(std::span<const uint8_t>, std::span<const uint8_t>, Hash, const PublicKey&)>;
std::shared_ptr<const Verifier> verifyFn(VerifyFunc f);

// The BSDIFF40 patcher of binarydist, refusing a patch that announces new content larger than
// `max_new_size` bytes.
std::shared_ptr<const Patcher> NewBSDiffPatcher(uint64_t max_new_size);

// ECDSA over the digest, signature as an ASN.1 DER SEQUENCE of R and S.
std::shared_ptr<const Verifier> NewECDSAVerifier();

// The file-system steps of an update, each replaceable so that tests can make one fail or stop
// the process at it. The defaults are the platform's.
struct FileOps {
  // Held for the whole of an apply or a permission probe.
  std::function<base::Result<platform::FileLock>(const std::string& path)> lock;
  // Creates a new file for writing, never following a symbolic link or opening an existing file.
  std::function<base::Result<platform::File>(const std::string& path, uint32_t mode)> openFile;
  std::function<base::Status(const std::string& path)> remove;
  // A further name for a file; refused with platform::ErrLinkRefused() where links cannot be made.
  std::function<base::Status(const std::string& existing, const std::string& link)> link;
  std::function<base::Status(const std::string& from, const std::string& to)> copy;
  std::function<base::Status(const std::string& from, const std::string& to)> rename;
  std::function<base::Status(const std::string& dir)> syncDir;
  static FileOps OS();
};

// The swap failed, the target was gone and putting the old executable back failed too. `err` is
// the swap's error.
struct rollbackErr : base::Payload {
  base::Error err;
  base::Error rollback;
  rollbackErr(base::Error e, base::Error r) : err(std::move(e)), rollback(std::move(r)) {}
};

// Largest update (whole file or patch) read into memory, unless a caller sets another.
inline constexpr uint64_t kDefaultMaxUpdateSize = uint64_t{1} << 30;

struct Options {
  std::string TargetPath;   // empty: the running executable
  uint32_t TargetMode = 0;  // 0: 0755
  std::optional<std::string> Checksum;
  std::shared_ptr<EVP_PKEY> PublicKey;
  std::optional<std::string> Signature;
  std::shared_ptr<const selfupdate::Verifier> Verifier;  // none: ECDSA
  selfupdate::Hash Hash = selfupdate::Hash::kUnset;      // unset: SHA-256
  std::shared_ptr<const selfupdate::Patcher> Patcher;    // none: the update is the whole file
  std::string OldSavePath;                               // empty: ".<name>.old", removed after success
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
//
// The target path names a runnable executable at every instant: the previous build is given the
// old name as a further link (a copy where links are refused), then the new file replaces the
// target in one rename. Applies and permission probes of one target, in this process or others,
// take turns on the lock file ".<name>.lock" beside it, so a reported success means that the new
// build is in place.
base::Status Apply(stream::Reader& update, Options opts);
// The same for an update already in memory; a whole executable is installed without a copy.
base::Status Apply(std::string update, Options opts);

base::Result<std::string> checksumFor(Hash hash, std::string_view content);

// Hides a file where the platform has such a thing; a no-op success elsewhere.
base::Status hideFile(const std::string& path);

// ".<name>.new", ".<name>.old" and ".<name>.lock" beside path.
std::string NewPath(const std::string& target);
std::string OldPath(const std::string& target);
std::string LockPath(const std::string& target);

}  // namespace selfupdate
