/*
 * Tests Apply and Options::CheckPermissions against a temporary directory holding "app.exe". The
 * Applier fixture writes the old build, builds signed Options, feeds each update through the
 * streaming overload of Apply, and then checks what the target, ".app.exe.new", ".app.exe.old" and
 * ".app.exe.lock" hold. Faulty wraps the platform's FileOps so that chosen steps of the swap fail,
 * or remove the target and then fail. Table-driven cases compare the error messages, the file
 * contents and the rollbackErr payload with what each case expects.
 */
#include "sdk/internal/selfupdate/selfupdate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/format.h"
#include "sdk/internal/selfupdate/internal/binarydist/binarydist.h"
#include "testsupport/files.h"
#include "testsupport/keys.h"
#include "testsupport/patch.h"

namespace selfupdate {
namespace {

using testsupport::GenKey;
using testsupport::Sha256;

// Passes the raw EVP_PKEY out of the shared pointer to testsupport::Sign.
std::string Sign(const PublicKey& key, std::string_view data) { return testsupport::Sign(key.get(), data); }

// Each test gets a fresh TempDir and key, and SetUp writes kOld with mode 0755, so the mode checks
// below expect 0755 unless a case rewrites the target.
class Applier : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_.Join("app.exe");
    testsupport::WriteFile(target_, kOld, 0755);
  }
  // Options that carry both a checksum and a signature over `content`, made with the fixture's
  // key. Cases then break or drop one part of it.
  Options Signed(std::string_view content) {
    Options o;
    o.TargetPath = target_;
    o.Checksum = Sha256(content);
    o.PublicKey = key_;
    o.Signature = Sign(key_, content);
    return o;
  }
  // Goes through the stream::Reader overload of Apply, so the update is read under MaxUpdateSize.
  base::Status Run(std::string_view update, Options o) {
    stream::SpanReader r(update);
    return Apply(r, std::move(o));
  }
  // A refused update must leave the old build at the target and no saved old file.
  void ExpectUntouched() {
    EXPECT_EQ(testsupport::ReadFile(target_), kOld);
    EXPECT_FALSE(testsupport::Exists(dir_.Join(".app.exe.old")));
  }
  // After a success, neither temporary name may remain beside the target.
  void ExpectClean() {
    EXPECT_FALSE(testsupport::Exists(dir_.Join(".app.exe.new")));
    EXPECT_FALSE(testsupport::Exists(dir_.Join(".app.exe.old")));
  }

  static constexpr std::string_view kOld = "the old executable";
  static constexpr std::string_view kNew = "the new executable, a little longer";
  testsupport::TempDir dir_;
  std::string target_;
  PublicKey key_ = GenKey();
};

// The first apply leaves TargetMode at 0 and expects 0755. The second replaces kNew with "third"
// and checks that 0700 is used.
TEST_F(Applier, WholeFileReplacesTarget) {
  ASSERT_TRUE(Run(kNew, Signed(kNew)));
  EXPECT_EQ(testsupport::ReadFile(target_), kNew);
  EXPECT_EQ(testsupport::Mode(target_), 0755u);
  ExpectClean();

  // A checksum alone is enough, and a given mode is kept.
  Options sum_only;
  sum_only.TargetPath = target_;
  sum_only.Checksum = Sha256("third");
  sum_only.TargetMode = 0700;
  ASSERT_TRUE(Run("third", sum_only));
  EXPECT_EQ(testsupport::ReadFile(target_), "third");
  EXPECT_EQ(testsupport::Mode(target_), 0700u);
}

TEST_F(Applier, PatchFromBsdiffIsVerifiedOverTheWholeResult) {
  // The old content is 40000 bytes and the new content 41000 bytes, and they differ in scattered
  // bytes, so the patch holds real diff and extra data rather than one copy.
  std::string old_data(40000, 'a'), new_data(41000, 'a');
  for (size_t i = 0; i < old_data.size(); i += 7) old_data[i] = static_cast<char>(i);
  for (size_t i = 0; i < new_data.size(); i += 5) new_data[i] = static_cast<char>(i * 3);
  testsupport::WriteFile(target_, old_data, 0755);
  testsupport::WriteFile(dir_.Join("want"), new_data);
  ASSERT_EQ(testsupport::RunBsdiff(target_, dir_.Join("want"), dir_.Join("p")), "");
  std::string patch = testsupport::ReadFile(dir_.Join("p"));

  // The checksum and signature cover new_data, the patched result, and not the patch bytes that
  // Apply reads.
  Options o = Signed(new_data);
  o.Patcher =
      patchFn([](stream::Reader& a, stream::Writer& b, stream::Reader& c) { return binarydist::Patch(a, b, c); });
  Options wrong = o;
  wrong.Signature = Sign(key_, patch);  // a signature of the patch itself does not do
  // With the checksum dropped, only the signature decides, and it fails because it signs the patch
  // and not the result.
  wrong.Checksum.reset();
  auto st = Run(patch, wrong);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "failed to verify ecsda signature");
  EXPECT_EQ(testsupport::ReadFile(target_), old_data);

  ASSERT_TRUE(Run(patch, o));
  EXPECT_TRUE(testsupport::ReadFile(target_) == new_data);
  ExpectClean();
}

TEST_F(Applier, RefusedUpdatesLeaveTargetUntouched) {
  // A valid DER signature of kNew with extra bytes appended, used after the table.
  std::string der_with_tail = Sign(key_, kNew) + "trailing";
  struct Case {
    const char* name;
    std::function<void(Options&)> edit;
    std::string message;  // empty: only refused
  };
  // Every case edits one part of a fully signed Options. Each must be refused before anything is
  // written beside the target.
  const Case cases[] = {
      {"wrong checksum", [](Options& o) { o.Checksum = std::string(32, '\x01'); },
       "Updated file has wrong checksum. Expected: " + base::Hex(std::string(32, '\x01')) +
           ", got: " + base::Hex(Sha256(kNew))},
      {"empty checksum", [](Options& o) { o.Checksum = ""; },
       "Updated file has wrong checksum. Expected: , got: " + base::Hex(Sha256(kNew))},
      {"bad signature", [this](Options& o) { o.Signature = Sign(key_, "something else"); },
       "failed to verify ecsda signature"},
      {"wrong key", [](Options& o) { o.PublicKey = GenKey(); }, "failed to verify ecsda signature"},
      {"key of another kind", [](Options& o) { o.PublicKey = GenKey("ED25519"); }, "not a valid ECDSA public key"},
      {"missing key", [](Options& o) { o.PublicKey.reset(); }, "no public key to verify signature with"},
      {"missing signature", [](Options& o) { o.Signature.reset(); }, "No signature to verify with"},
      {"empty signature", [](Options& o) { o.Signature = ""; }, ""},
      {"neither checksum nor signature",
       [](Options& o) {
         // The key goes too, so that neither a checksum nor a signature path is left to verify by.
         o.Checksum.reset();
         o.Signature.reset();
         o.PublicKey.reset();
       },
       "refusing to apply an update without a checksum or a signature to verify it"},
      {"unknown digest", [](Options& o) { o.Hash = Hash::kMD4; }, "requested hash function not available"},
      {"update over the limit", [](Options& o) { o.MaxUpdateSize = 10; }, "update exceeds the limit of 10 bytes"},
  };
  // All cases fail, so the target still holds kOld and needs no rewrite between iterations.
  for (const Case& c : cases) {
    Options o = Signed(kNew);
    c.edit(o);
    auto st = Run(kNew, o);
    ASSERT_FALSE(st) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(st.error().message(), c.message) << c.name;
    }
    ExpectUntouched();
    EXPECT_FALSE(testsupport::Exists(dir_.Join(".app.exe.new"))) << c.name;
  }

  // A valid DER signature followed by other bytes still verifies.
  Options tail = Signed(kNew);
  tail.Signature = der_with_tail;
  ASSERT_TRUE(Run(kNew, tail));
}

// A given OldSavePath is kept after success instead of being removed.
TEST_F(Applier, OldSavePathKeepsTheOldExecutable) {
  Options o = Signed(kNew);
  o.OldSavePath = dir_.Join("kept");
  ASSERT_TRUE(Run(kNew, o));
  EXPECT_EQ(testsupport::ReadFile(dir_.Join("kept")), kOld);
  EXPECT_EQ(testsupport::ReadFile(target_), kNew);
}

// Whatever sits at the old name is cleared before the old build is linked there. A planted
// symbolic link must not lead Apply to change the file it points to.
TEST_F(Applier, WhateverIsAtTheOldPathIsRemoved) {
  std::string victim = dir_.Join("victim");
  testsupport::WriteFile(victim, "precious");
  const std::string old_path = dir_.Join(".app.exe.old");
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a stale file", [&] { testsupport::WriteFile(old_path, "stale"); }},
      {"a link to another file", [&] { ASSERT_EQ(::symlink(victim.c_str(), old_path.c_str()), 0); }},
      {"an empty directory", [&] { ASSERT_EQ(::mkdir(old_path.c_str(), 0755), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case replaced the target with kNew, so the old build is written again.
    testsupport::WriteFile(target_, kOld, 0755);
    c.plant();
    auto st = Run(kNew, Signed(kNew));
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(testsupport::ReadFile(target_), kNew);
    EXPECT_EQ(testsupport::ReadFile(victim), "precious");
    ExpectClean();
  }
}

// A symbolic link left at the new name must be replaced, not written through, so the victim keeps
// its content.
TEST_F(Applier, LeftoverNewFileIsReplacedNotFollowed) {
  std::string victim = dir_.Join("victim");
  testsupport::WriteFile(victim, "precious");
  ASSERT_EQ(::symlink(victim.c_str(), dir_.Join(".app.exe.new").c_str()), 0);
  ASSERT_TRUE(Run(kNew, Signed(kNew)));
  EXPECT_EQ(testsupport::ReadFile(victim), "precious");
  EXPECT_EQ(testsupport::ReadFile(target_), kNew);
  ExpectClean();
}

// File operations that fail (or do harm and then fail) where a case says so.
struct Faults {
  // Reported as platform::ErrLinkRefused, which makes Apply copy the old build instead.
  bool refuse_links = false;
  // An ordinary link error, which the swap case below expects to end the apply without a copy.
  bool fail_other_link = false;
  bool fail_copy = false;
  bool fail_rename_in = false;    // the new file onto the target
  bool lose_target = false;       // ... after removing the target
  bool fail_rename_back = false;  // the old build back onto the target
  // Fails only the second removal of the old path, the one after a successful swap.
  bool fail_final_remove = false;
};

// Faults is captured by value, so the returned FileOps can outlive the Faults argument.
FileOps Faulty(const Faults& f, const std::string& target) {
  FileOps ops = FileOps::OS();
  ops.link = [f](const std::string& a, const std::string& b) -> base::Status {
    if (f.refuse_links) return base::Fail(platform::ErrLinkRefused().Wrap("link " + a + " " + b));
    if (f.fail_other_link) return base::Fail("link " + a + " " + b + ": input/output error");
    return platform::HardLink(a, b);
  };
  ops.copy = [f](const std::string& a, const std::string& b) -> base::Status {
    if (f.fail_copy) return base::Fail("copy refused");
    return platform::CopyFile(a, b);
  };
  ops.rename = [f, target](const std::string& a, const std::string& b) -> base::Status {
    // A rename from the new name onto the target is the swap. Any other rename onto the target is
    // the move of the old build back.
    if (b == target && a == NewPath(target)) {
      // Removes the target before failing, so Apply has to put the old build back.
      if (f.lose_target) (void)platform::Remove(target);
      if (f.fail_rename_in || f.lose_target) return base::Fail("rename in refused");
    } else if (b == target && f.fail_rename_back) {
      return base::Fail("rename back refused");
    }
    return platform::Rename(a, b);
  };
  // Options, and the FileOps inside them, are copied on the way into Apply. Every copy of the
  // lambda shares this one counter.
  auto removes = std::make_shared<int>(0);
  ops.remove = [f, removes, target](const std::string& p) -> base::Status {
    // The old file is removed twice: before the swap and after it.
    if (p == OldPath(target) && ++*removes == 2 && f.fail_final_remove) return base::Fail("remove refused");
    return platform::Remove(p);
  };
  return ops;
}

TEST_F(Applier, FaultsOfTheSwapKeepTheTarget) {
  const std::string old_path = dir_.Join(".app.exe.old");
  const std::string new_path = dir_.Join(".app.exe.new");
  struct Case {
    const char* name;
    Faults faults;
    std::string message;  // empty: the update is applied
    std::string target;   // what the target holds afterwards
    bool new_stays = false;
    std::string old;  // what the old path holds afterwards; empty: nothing
    // Whether the error carries a rollbackErr payload.
    bool rollback_err = false;
  };
  // The swap's error joined with the rollback's error, as reported when both fail.
  const std::string both = "rename in refused; moving the old executable back failed too: rename back refused";
  // When the old build cannot be saved or the new file cannot be moved in, the target keeps kOld
  // and the new file stays at its name. Only a lost target whose old build cannot go back yields
  // rollbackErr, with no target and the old build at the old name.
  const Case cases[] = {
      {"links refused: the old build is copied", {.refuse_links = true}, "", std::string(kNew)},
      {"links refused and the copy fails",
       {.refuse_links = true, .fail_copy = true},
       "copy refused",
       std::string(kOld),
       true},
      {"another link error is not a refusal",
       {.fail_other_link = true},
       "link " + target_ + " " + old_path + ": input/output error",
       std::string(kOld),
       true},
      {"the new file cannot be moved in", {.fail_rename_in = true}, "rename in refused", std::string(kOld), true},
      {"a failed move that lost the target", {.lose_target = true}, "rename in refused", std::string(kOld), true},
      {"... and the old build cannot go back",
       {.lose_target = true, .fail_rename_back = true},
       both,
       "",
       true,
       std::string(kOld),
       true},
      {"the old file cannot be removed after success",
       {.fail_final_remove = true},
       "",
       std::string(kNew),
       false,
       std::string(kOld)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed case leaves the new file, and sometimes the old one, behind, so each case starts
    // from the same state.
    testsupport::WriteFile(target_, kOld, 0755);
    (void)platform::Remove(old_path);
    (void)platform::Remove(new_path);
    Options o = Signed(kNew);
    o.Files = Faulty(c.faults, target_);
    auto st = Run(kNew, o);
    if (c.message.empty()) {
      EXPECT_TRUE(st) << st.error().message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.message);
      auto* rb = st.error().As<rollbackErr>();
      EXPECT_EQ(rb != nullptr, c.rollback_err);
      if (rb) {
        EXPECT_EQ(rb->err.message(), "rename in refused");
        EXPECT_EQ(rb->rollback.message(), "rename back refused");
      }
    }
    // A missing target reads as "", the value the lost-target case expects.
    EXPECT_EQ(testsupport::Exists(target_) ? testsupport::ReadFile(target_) : "", c.target);
    if (!c.target.empty()) {
      EXPECT_EQ(testsupport::Mode(target_), 0755u);
    }
    EXPECT_EQ(testsupport::Exists(new_path), c.new_stays);
    if (c.new_stays) {
      EXPECT_EQ(testsupport::ReadFile(new_path), kNew);
    }
    EXPECT_EQ(testsupport::Exists(old_path) ? testsupport::ReadFile(old_path) : "", c.old);
    // The lock file is removed after failures as well as after success.
    EXPECT_FALSE(testsupport::Exists(dir_.Join(".app.exe.lock")));
  }
}

TEST_F(Applier, OldSavePathIsCopiedWhereLinksAreRefused) {
  // The mode 0750 differs from the 0755 default, so the check shows that the copy takes the
  // target's mode.
  testsupport::WriteFile(target_, kOld, 0750);
  Options o = Signed(kNew);
  o.OldSavePath = dir_.Join("kept");
  o.Files = Faulty({.refuse_links = true}, target_);
  ASSERT_TRUE(Run(kNew, o));
  EXPECT_EQ(testsupport::ReadFile(dir_.Join("kept")), kOld);
  EXPECT_EQ(testsupport::Mode(dir_.Join("kept")), 0750u);
  EXPECT_EQ(testsupport::ReadFile(target_), kNew);
}

// The probe must remove everything it creates. In a missing directory it fails at opening the lock
// file, before any new file.
TEST_F(Applier, CheckPermissionsProbesTheTargetDirectory) {
  Options o;
  o.TargetPath = target_;
  ASSERT_TRUE(o.CheckPermissions());
  EXPECT_FALSE(testsupport::Exists(dir_.Join(".app.exe.new")));
  EXPECT_FALSE(testsupport::Exists(dir_.Join(".app.exe.lock")));

  o.TargetPath = dir_.Join("missing-dir/app");
  auto st = o.CheckPermissions();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "open " + dir_.Join("missing-dir/.app.lock") + ": No such file or directory");

  // An update of the target in progress is waited for: the probe never touches its new file.
  Options held;
  held.TargetPath = target_;
  // A lock that always fails stands for one held by an update in progress. The probe returns that
  // error without creating the new file.
  held.Files.lock = [](const std::string& path) -> base::Result<platform::FileLock> {
    return base::Fail("lock " + path + " taken");
  };
  EXPECT_EQ(held.CheckPermissions().error().message(), "lock " + dir_.Join(".app.exe.lock") + " taken");
  EXPECT_FALSE(testsupport::Exists(dir_.Join(".app.exe.new")));
}

// The derived names are dot-prefixed beside the target, and a bare name gets "." as its directory.
TEST(Names, BesideTheTarget) {
  EXPECT_EQ(NewPath("/opt/tools/app.exe"), "/opt/tools/.app.exe.new");
  EXPECT_EQ(OldPath("/opt/tools/app.exe"), "/opt/tools/.app.exe.old");
  EXPECT_EQ(LockPath("/opt/tools/app.exe"), "/opt/tools/.app.exe.lock");
  EXPECT_EQ(NewPath("app"), "./.app.new");
}

}  // namespace
}  // namespace selfupdate
