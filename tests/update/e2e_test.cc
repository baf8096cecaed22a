#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>

#include "base/format.h"
#include "platform/platform.h"
#include "sdk/internal/selfupdate/selfupdate.h"
#include "sdk/sdk.h"
#include "tests/service/server.h"
#include "tests/update/update_offer.h"
#include "testsupport/files.h"
#include "testsupport/keys.h"
#include "testsupport/patch.h"
#include "tool/update_cmd.h"

namespace {

constexpr const char* kAppID = "app_E2eUpdate01";

std::string Sha256Hex(std::string_view d) { return base::Hex(testsupport::Sha256(d)); }

// Signs data with the key in a PEM file, as the release tool signs its binaries.
std::string SignHex(const std::string& path, std::string_view data) {
  return base::Hex(testsupport::Sign(testsupport::ReadPrivateKey(path).get(), data));
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(double_.Start());
    tool_ = dir_.Join("arvolen");
    std::filesystem::copy_file(PROBE_OLD, tool_);
    ::chmod(tool_.c_str(), 0755);
    old_ = testsupport::ReadFile(PROBE_OLD);
    new_ = testsupport::ReadFile(PROBE_NEW);
  }
  void TearDown() override { double_.Stop(); }

  void SetOffer(updatetest::Offer o) {
    auto lock = double_.Lock();
    auto& ep = double_.Extension<updatetest::UpdateEndpoint>();
    ep.offering = true;
    ep.offer = std::move(o);
  }
  std::vector<std::string> Checks() {
    std::vector<std::string> bodies;
    for (const auto& r : double_.Requests("POST", "/update/check")) {
      EXPECT_EQ(r.Header("User-Agent"), "ArvolenSDK/1.0");
      bodies.emplace_back(r.body.view());
    }
    return bodies;
  }

  updatetest::Offer NewRelease(std::string_view download = "") {
    updatetest::Offer o;
    o.appID = kAppID;
    o.version = "1.16.0";
    o.executable = new_;
    o.checksumHex = Sha256Hex(new_);
    o.signatureHex = SignHex(TESTDATA "/update-test.key", new_);
    o.download = std::string(download);
    return o;
  }

  // Runs the copy as a user would; returns its combined output and sets *ok.
  std::string Run(std::vector<std::string> args, bool* ok) {
    auto done = platform::Run({.path = tool_, .args = std::move(args), .output = platform::Output::kCombined});
    if (!done) {
      *ok = false;
      return done.error().message();
    }
    *ok = done->status.Success();
    return done->output;
  }
  std::string Update(bool* ok) { return Run({"update", double_.BaseURL() + "/update/check", "stable"}, ok); }

  void ExpectUpdatedInPlace() {
    bool ok = false;
    EXPECT_EQ(Update(&ok), "Updated to new version: 1.16.0!\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Run({"version"}, &ok), "1.16.0\n");
    EXPECT_TRUE(testsupport::ReadFile(tool_) == new_);
    EXPECT_EQ(testsupport::Mode(tool_), 0755u);
    EXPECT_FALSE(testsupport::Exists(dir_.Join(".arvolen.new")));
    EXPECT_FALSE(testsupport::Exists(dir_.Join(".arvolen.old")));
    EXPECT_FALSE(testsupport::Exists(dir_.Join(".arvolen.lock")));
    // Up to date now: the double sees the new digest and offers nothing.
    EXPECT_EQ(Update(&ok), "No update available, already at the latest version!\n");
    EXPECT_TRUE(ok);
  }
  void ExpectRefused(std::string_view message) {
    bool ok = true;
    std::string out = Update(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "ERROR " + std::string(message) + "\n");
    EXPECT_TRUE(testsupport::ReadFile(tool_) == old_);
    bool ran = false;
    EXPECT_EQ(Run({"version"}, &ran), "1.15.0\n");
  }

  testsupport::TempDir dir_;
  servicedouble::Server double_;
  std::string tool_, old_, new_;
};

TEST_F(SelfUpdate, NothingOffered) {
  bool ok = false;
  EXPECT_EQ(Update(&ok), "No update available, already at the latest version!\n");
  EXPECT_TRUE(ok);
  auto checks = Checks();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_NE(checks[0].find(std::string(R"("app_id":")") + kAppID + "\""), std::string::npos);
  EXPECT_NE(checks[0].find(R"("current_sha256":")" + Sha256Hex(old_) + "\""), std::string::npos);
}

TEST_F(SelfUpdate, WholeExecutable) {
  SetOffer(NewRelease());
  ExpectUpdatedInPlace();
}

TEST_F(SelfUpdate, TheVersionIsShownWithItsControlsEscaped) {
  updatetest::Offer offer = NewRelease();
  offer.version = "1.16.0\x1b]0;owned\x07\x1b[2J";
  SetOffer(offer);
  bool ok = false;
  EXPECT_EQ(Update(&ok), "Updated to new version: 1.16.0\\x1b]0;owned\\x07\\x1b[2J!\n");
  EXPECT_TRUE(ok);
}

TEST_F(SelfUpdate, ThroughARedirect) {
  SetOffer(NewRelease("redirect"));
  ExpectUpdatedInPlace();
}

TEST_F(SelfUpdate, BsdiffPatch) {
  updatetest::Offer offer = NewRelease();
  ASSERT_EQ(testsupport::RunBsdiff(PROBE_OLD, PROBE_NEW, dir_.Join("patch")), "");
  offer.patch = testsupport::ReadFile(dir_.Join("patch"));
  offer.patchBase = Sha256Hex(old_);
  SetOffer(offer);
  ExpectUpdatedInPlace();
}

TEST_F(SelfUpdate, RefusedUpdatesLeaveTheToolAsItWas) {
  updatetest::Offer forged = NewRelease();
  forged.signatureHex = SignHex(TESTDATA "/other.key", new_);
  SetOffer(forged);
  ExpectRefused("failed to verify ecsda signature");

  updatetest::Offer tampered = NewRelease();
  tampered.executable += "extra";
  SetOffer(tampered);
  ExpectRefused("Updated file has wrong checksum. Expected: " + Sha256Hex(new_) +
                ", got: " + Sha256Hex(new_ + "extra"));

  SetOffer(NewRelease("error"));
  ExpectRefused("error downloading patch, request req_0123456789: no such download");
}

TEST(BuiltInSettings, PublicKeyBlock) {
  const tool::UpdateSettings& s = tool::builtInUpdateSettings();
  EXPECT_EQ(s.appID, kAppID);
  EXPECT_EQ(s.publicKey.size(), 228u);
  EXPECT_EQ(s.publicKey.rfind("\n-----BEGIN ECDSA PUBLIC KEY-----\n", 0), 0u);
  arvolen::Options o;
  EXPECT_TRUE(o.SetPublicKeyPEM(s.publicKey));
}

}  // namespace
