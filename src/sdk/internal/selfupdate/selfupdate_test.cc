#include "sdk/internal/selfupdate/selfupdate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "base/format.h"
#include "sdk/internal/selfupdate/internal/binarydist/binarydist.h"
#include "sdk/internal/testing/testing.h"

namespace selfupdate {
namespace {

using sdktest::GenKey;
using sdktest::Sha256;

std::string Sign(const PublicKey& key, std::string_view data) { return sdktest::Sign(key.get(), data); }

class Applier : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_.Join("app.exe");
    sdktest::WriteFile(target_, kOld, 0755);
  }
  Options Signed(std::string_view content) {
    Options o;
    o.TargetPath = target_;
    o.Checksum = Sha256(content);
    o.PublicKey = key_;
    o.Signature = Sign(key_, content);
    return o;
  }
  base::Status Run(std::string_view update, Options o) {
    stream::SpanReader r(update);
    return Apply(r, std::move(o));
  }
  void ExpectUntouched() {
    EXPECT_EQ(sdktest::ReadFile(target_), kOld);
    EXPECT_FALSE(sdktest::Exists(dir_.Join(".app.exe.old")));
  }
  void ExpectClean() {
    EXPECT_FALSE(sdktest::Exists(dir_.Join(".app.exe.new")));
    EXPECT_FALSE(sdktest::Exists(dir_.Join(".app.exe.old")));
  }

  static constexpr std::string_view kOld = "the old executable";
  static constexpr std::string_view kNew = "the new executable, a little longer";
  sdktest::TempDir dir_;
  std::string target_;
  PublicKey key_ = GenKey();
};

TEST_F(Applier, WholeFileReplacesTarget) {
  ASSERT_TRUE(Run(kNew, Signed(kNew)));
  EXPECT_EQ(sdktest::ReadFile(target_), kNew);
  EXPECT_EQ(sdktest::Mode(target_), 0755u);
  ExpectClean();

  // A checksum alone is enough, and a given mode is kept.
  Options sum_only;
  sum_only.TargetPath = target_;
  sum_only.Checksum = Sha256("third");
  sum_only.TargetMode = 0700;
  ASSERT_TRUE(Run("third", sum_only));
  EXPECT_EQ(sdktest::ReadFile(target_), "third");
  EXPECT_EQ(sdktest::Mode(target_), 0700u);
}

TEST_F(Applier, PatchFromBsdiffIsVerifiedOverTheWholeResult) {
  std::string old_data(40000, 'a'), new_data(41000, 'a');
  for (size_t i = 0; i < old_data.size(); i += 7) old_data[i] = static_cast<char>(i);
  for (size_t i = 0; i < new_data.size(); i += 5) new_data[i] = static_cast<char>(i * 3);
  sdktest::WriteFile(target_, old_data, 0755);
  sdktest::WriteFile(dir_.Join("want"), new_data);
  ASSERT_EQ(sdktest::RunBsdiff(target_, dir_.Join("want"), dir_.Join("p")), "");
  std::string patch = sdktest::ReadFile(dir_.Join("p"));

  Options o = Signed(new_data);
  o.Patcher = patchFn([](stream::Reader& a, stream::Writer& b, stream::Reader& c) { return binarydist::Patch(a, b, c); });
  Options wrong = o;
  wrong.Signature = Sign(key_, patch);  // a signature of the patch itself does not do
  wrong.Checksum.reset();
  auto st = Run(patch, wrong);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "failed to verify ecsda signature");
  EXPECT_EQ(sdktest::ReadFile(target_), old_data);

  ASSERT_TRUE(Run(patch, o));
  EXPECT_TRUE(sdktest::ReadFile(target_) == new_data);
  ExpectClean();
}

TEST_F(Applier, RefusedUpdatesLeaveTargetUntouched) {
  std::string der_with_tail = Sign(key_, kNew) + "trailing";
  struct Case {
    const char* name;
    std::function<void(Options&)> edit;
    std::string message;  // empty: only refused
  };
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
      {"neither checksum nor signature", [](Options& o) {
         o.Checksum.reset();
         o.Signature.reset();
         o.PublicKey.reset();
       }, "refusing to apply an update without a checksum or a signature to verify it"},
      {"unknown digest", [](Options& o) { o.Hash = Hash::kMD4; }, "requested hash function not available"},
      {"update over the limit", [](Options& o) { o.MaxUpdateSize = 10; }, "update exceeds the limit of 10 bytes"},
  };
  for (const Case& c : cases) {
    Options o = Signed(kNew);
    c.edit(o);
    auto st = Run(kNew, o);
    ASSERT_FALSE(st) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(st.error().message(), c.message) << c.name;
    }
    ExpectUntouched();
    EXPECT_FALSE(sdktest::Exists(dir_.Join(".app.exe.new"))) << c.name;
  }

  // A valid DER signature followed by other bytes still verifies.
  Options tail = Signed(kNew);
  tail.Signature = der_with_tail;
  ASSERT_TRUE(Run(kNew, tail));
}

TEST_F(Applier, OldSavePathKeepsTheOldExecutable) {
  Options o = Signed(kNew);
  o.OldSavePath = dir_.Join("kept");
  ASSERT_TRUE(Run(kNew, o));
  EXPECT_EQ(sdktest::ReadFile(dir_.Join("kept")), kOld);
  EXPECT_EQ(sdktest::ReadFile(target_), kNew);
}

TEST_F(Applier, LeftoversAreReplacedNotFollowed) {
  std::string victim = dir_.Join("victim");
  sdktest::WriteFile(victim, "precious");
  ASSERT_EQ(::symlink(victim.c_str(), dir_.Join(".app.exe.new").c_str()), 0);
  sdktest::WriteFile(dir_.Join(".app.exe.old"), "stale");
  ASSERT_TRUE(Run(kNew, Signed(kNew)));
  EXPECT_EQ(sdktest::ReadFile(victim), "precious");
  EXPECT_EQ(sdktest::ReadFile(target_), kNew);
  ExpectClean();
}

TEST_F(Applier, FailedSwapsRollBack) {
  auto failing = [](int fail_call, int fail_call2) {
    auto calls = std::make_shared<int>(0);
    return [=](const std::string& from, const std::string& to) -> base::Status {
      int n = ++*calls;
      if (n == fail_call || n == fail_call2) return base::Fail("rename #" + std::to_string(n) + " refused");
      return FileOps::OS().rename(from, to);
    };
  };

  // The target cannot be moved away: nothing changes but the new file beside it.
  Options o = Signed(kNew);
  o.Files.rename = failing(1, 0);
  auto st = Run(kNew, o);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "rename #1 refused");
  ExpectUntouched();
  EXPECT_EQ(sdktest::ReadFile(dir_.Join(".app.exe.new")), kNew);

  // The new file cannot be moved in: the old executable goes back.
  o.Files.rename = failing(2, 0);
  st = Run(kNew, o);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "rename #2 refused");
  EXPECT_EQ(st.error().As<rollbackErr>(), nullptr);
  ExpectUntouched();

  // Moving back fails too: both errors are reported.
  o.Files.rename = failing(2, 3);
  st = Run(kNew, o);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "rename #2 refused; moving the old executable back failed too: rename #3 refused");
  auto* rb = st.error().As<rollbackErr>();
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->err.message(), "rename #2 refused");
  EXPECT_EQ(rb->rollback.message(), "rename #3 refused");
  EXPECT_EQ(sdktest::ReadFile(dir_.Join(".app.exe.old")), kOld);
}

TEST_F(Applier, CheckPermissionsProbesTheTargetDirectory) {
  Options o;
  o.TargetPath = target_;
  ASSERT_TRUE(o.CheckPermissions());
  EXPECT_FALSE(sdktest::Exists(dir_.Join(".app.exe.new")));

  o.TargetPath = dir_.Join("missing-dir/app");
  auto st = o.CheckPermissions();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find(".app.new"), std::string::npos) << st.error().message();
}

TEST(Names, BesideTheTarget) {
  EXPECT_EQ(NewPath("/opt/tools/app.exe"), "/opt/tools/.app.exe.new");
  EXPECT_EQ(OldPath("/opt/tools/app.exe"), "/opt/tools/.app.exe.old");
  EXPECT_EQ(NewPath("app"), "./.app.new");
}

}  // namespace
}  // namespace selfupdate
