#include "sdk/internal/selfupdate/selfupdate.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include <fmt/format.h>

#include "base/format.h"
#include "platform/platform.h"
#include "sdk/internal/selfupdate/internal/binarydist/binarydist.h"

namespace selfupdate {

namespace {

class FuncPatcher : public Patcher {
 public:
  explicit FuncPatcher(PatchFunc f) : f_(std::move(f)) {}
  base::Status Patch(stream::Reader& o, stream::Writer& n, stream::Reader& p) const override { return f_(o, n, p); }

 private:
  PatchFunc f_;
};

class FuncVerifier : public Verifier {
 public:
  explicit FuncVerifier(VerifyFunc f) : f_(std::move(f)) {}
  base::Status VerifySignature(std::span<const uint8_t> d, std::span<const uint8_t> s, Hash h,
                               const PublicKey& k) const override {
    return f_(d, s, h, k);
  }

 private:
  VerifyFunc f_;
};

base::Status VerifyECDSA(std::span<const uint8_t> digest, std::span<const uint8_t> signature, Hash,
                         const PublicKey& key) {
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return base::Fail("not a valid ECDSA public key");
  // One DER SEQUENCE of R and S; whatever follows it is not part of the signature.
  const unsigned char* p = signature.data();
  ECDSA_SIG* sig = signature.empty() ? nullptr : d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size()));
  if (!sig) return base::Fail("asn1: signature is not a DER sequence of two integers");
  unsigned char* der = nullptr;
  int der_len = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  if (der_len <= 0) return base::Fail("asn1: signature is not a DER sequence of two integers");
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
  int ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
           EVP_PKEY_verify(ctx, der, static_cast<size_t>(der_len), digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  OPENSSL_free(der);
  if (!ok) return base::Fail("failed to verify ecsda signature");
  return {};
}

base::Result<platform::File> CreateNew(const std::string& path, uint32_t mode) {
  // A leftover of an earlier run (or a link planted there) is removed, then the name is created
  // afresh: the new executable never goes through someone else's file or link.
  if (auto removed = platform::Remove(path); !removed && platform::Lstat(path)) return base::Fail(removed.error());
  return platform::File::CreateExclusive(path, mode);
}

std::pair<std::string, std::string> Split(const std::string& path) {
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  return {dir.empty() ? "." : dir, p.filename().string()};
}

base::Result<std::string> TargetOrExecutable(const std::string& target) {
  if (!target.empty()) return target;
  return platform::ExecutablePath();
}

}  // namespace

std::shared_ptr<const Patcher> patchFn(PatchFunc f) { return std::make_shared<FuncPatcher>(std::move(f)); }
std::shared_ptr<const Verifier> verifyFn(VerifyFunc f) { return std::make_shared<FuncVerifier>(std::move(f)); }
std::shared_ptr<const Verifier> NewECDSAVerifier() { return verifyFn(VerifyECDSA); }

std::shared_ptr<const Patcher> NewBSDiffPatcher(uint64_t max_new_size) {
  binarydist::Limits limits;
  limits.max_new_size = static_cast<int64_t>(std::min<uint64_t>(max_new_size, INT64_MAX));
  return patchFn(
      [limits](stream::Reader& o, stream::Writer& n, stream::Reader& p) { return binarydist::Patch(o, n, p, limits); });
}

FileOps FileOps::OS() {
  return FileOps{.lock = platform::FileLock::Acquire,
                 .openFile = CreateNew,
                 .remove = platform::Remove,
                 .link = platform::HardLink,
                 .copy = platform::CopyFile,
                 .rename = platform::Rename,
                 .syncDir = platform::SyncDir};
}

base::Result<PublicKey> ParsePKIXPublicKey(std::span<const uint8_t> der) {
  const unsigned char* p = der.data();
  EVP_PKEY* key = der.empty() ? nullptr : d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  if (!key) return base::Fail("x509: failed to parse public key (not a PKIX SubjectPublicKeyInfo)");
  return PublicKey(key, EVP_PKEY_free);
}

std::string NewPath(const std::string& target) {
  auto [dir, name] = Split(target);
  return dir + "/." + name + ".new";
}

std::string OldPath(const std::string& target) {
  auto [dir, name] = Split(target);
  return dir + "/." + name + ".old";
}

std::string LockPath(const std::string& target) {
  auto [dir, name] = Split(target);
  return dir + "/." + name + ".lock";
}

base::Result<std::string> checksumFor(Hash hash, std::string_view content) {
  const EVP_MD* md = nullptr;
  switch (hash) {
    case Hash::kMD5: md = EVP_md5(); break;
    case Hash::kSHA1: md = EVP_sha1(); break;
    case Hash::kSHA224: md = EVP_sha224(); break;
    case Hash::kSHA256: md = EVP_sha256(); break;
    case Hash::kSHA384: md = EVP_sha384(); break;
    case Hash::kSHA512: md = EVP_sha512(); break;
    default: break;
  }
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned len = 0;
  if (!md || EVP_Digest(content.data(), content.size(), reinterpret_cast<unsigned char*>(out.data()), &len, md,
                        nullptr) != 1) {
    return base::Fail("requested hash function not available");
  }
  out.resize(len);
  return out;
}

base::Status hideFile(const std::string& path) { return platform::HideFile(path); }

base::Result<std::string> Options::applyPatch(stream::Reader& patch) const {
  ARV_TRY(stream::File old, stream::File::OpenRead(TargetPath));
  stream::StringWriter out;
  ARV_CHECK(Patcher->Patch(old, out, patch));
  return std::move(out.str());
}

base::Status Options::verifyChecksum(std::string_view content) const {
  ARV_TRY(std::string sum, checksumFor(Hash, content));
  if (sum != *Checksum) {
    return base::Fail(
        fmt::format("Updated file has wrong checksum. Expected: {}, got: {}", base::Hex(*Checksum), base::Hex(sum)));
  }
  return {};
}

base::Status Options::verifySignature(std::string_view content) const {
  ARV_TRY(std::string sum, checksumFor(Hash, content));
  return Verifier->VerifySignature(stream::Bytes(sum), stream::Bytes(*Signature), Hash, PublicKey);
}

base::Status Options::CheckPermissions() const {
  ARV_TRY(std::string target, TargetOrExecutable(TargetPath));
  // The probe's file is the new file's name: an apply in progress is waited for, not disturbed.
  ARV_TRY(platform::FileLock lock, Files.lock(LockPath(target)));
  std::string probe = NewPath(target);
  ARV_TRY(platform::File f, Files.openFile(probe, TargetMode));
  (void)f.Close();
  (void)Files.remove(probe);
  return {};
}

namespace {

// Verifies the new content and swaps it in; the caller holds the lock.
base::Status Install(std::string content, const Options& opts) {
  if (opts.Checksum) ARV_CHECK(opts.verifyChecksum(content));
  if (opts.Signature) ARV_CHECK(opts.verifySignature(content));

  const FileOps& fs = opts.Files;
  const std::string new_path = NewPath(opts.TargetPath);
  {
    ARV_TRY(platform::File f, fs.openFile(new_path, opts.TargetMode));
    ARV_CHECK(f.WriteAll(content));
    // On disk before the rename, so a crash after it cannot leave a truncated executable.
    ARV_CHECK(f.Sync());
    (void)f.Close();
  }

  // The previous build gets the old name as well; the target keeps naming it until the rename.
  const std::string old_path = opts.OldSavePath.empty() ? OldPath(opts.TargetPath) : opts.OldSavePath;
  (void)fs.remove(old_path);
  auto kept = fs.link(opts.TargetPath, old_path);
  if (!kept && kept.error().Is(platform::ErrLinkRefused())) kept = fs.copy(opts.TargetPath, old_path);
  ARV_CHECK(kept);

  if (auto moved = fs.rename(new_path, opts.TargetPath); !moved) {
    // A failed rename leaves the target as it was. Should the target be gone all the same, the
    // old build goes back; otherwise only its extra name is dropped.
    if (platform::Lstat(opts.TargetPath)) {
      (void)fs.remove(old_path);
      return base::Fail(moved.error());
    }
    if (auto back = fs.rename(old_path, opts.TargetPath); !back) {
      std::string text = fmt::format("{}; moving the old executable back failed too: {}", moved.error().message(),
                                     back.error().message());
      return base::Fail(base::Error(std::move(text), std::make_shared<rollbackErr>(moved.error(), back.error())));
    }
    return base::Fail(moved.error());
  }
  // The swap is done and visible; syncing makes it durable where the file system can.
  (void)fs.syncDir(Split(opts.TargetPath).first);
  if (!opts.OldSavePath.empty()) (void)fs.syncDir(Split(old_path).first);

  if (opts.OldSavePath.empty() && !fs.remove(old_path)) (void)hideFile(old_path);
  return {};
}

// Checks and defaults the options; the update itself is read by the caller.
base::Status Prepare(Options& opts) {
  if (opts.Signature && !opts.PublicKey) return base::Fail("no public key to verify signature with");
  if (opts.PublicKey && !opts.Signature) return base::Fail("No signature to verify with");
  if (!opts.Checksum && !opts.Signature) {
    return base::Fail("refusing to apply an update without a checksum or a signature to verify it");
  }
  if (opts.Hash == Hash::kUnset) opts.Hash = Hash::kSHA256;
  if (!opts.Verifier) opts.Verifier = NewECDSAVerifier();
  if (opts.TargetMode == 0) opts.TargetMode = 0755;
  ARV_TRY(opts.TargetPath, TargetOrExecutable(opts.TargetPath));
  return {};
}

}  // namespace

base::Status Apply(stream::Reader& update, Options opts) {
  ARV_CHECK(Prepare(opts));
  // Held from reading the old content to the end of the swap.
  ARV_TRY(platform::FileLock lock, opts.Files.lock(LockPath(opts.TargetPath)));

  // Everything is built and verified in memory before the first byte is written.
  stream::LimitReader limited(update, opts.MaxUpdateSize, "update");
  std::string content;
  if (opts.Patcher) {
    ARV_TRY(content, opts.applyPatch(limited));
  } else {
    ARV_TRY(content, stream::ReadAll(limited, UINT64_MAX));
  }
  return Install(std::move(content), opts);
}

base::Status Apply(std::string update, Options opts) {
  if (!opts.Patcher) {
    ARV_CHECK(Prepare(opts));
    if (update.size() > opts.MaxUpdateSize) {
      return base::Fail(fmt::format("update exceeds the limit of {} bytes", opts.MaxUpdateSize));
    }
    ARV_TRY(platform::FileLock lock, opts.Files.lock(LockPath(opts.TargetPath)));
    return Install(std::move(update), opts);
  }
  stream::SpanReader patch(update);
  return Apply(patch, std::move(opts));
}

}  // namespace selfupdate
