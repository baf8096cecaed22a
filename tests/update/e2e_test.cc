/*
 * End-to-end tests of the tool's self-update, run against a local service double. Each SelfUpdate
 * test copies the old probe build into a temporary directory as "arvolen" and starts the double in
 * SetUp. It sets an offer on the double, runs the copy as a user would, and checks the output, the
 * bytes and mode left at the tool's path, the sibling files, and the check requests the double
 * received. Other tests cover the path a running probe reports for itself after renames, waiting
 * on the update lock, and the built-in update settings.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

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

// Must equal the built-in settings' app ID (checked in PublicKeyBlock), or the double's app_id
// match fails and nothing is ever offered.
constexpr const char* kAppID = "app_E2eUpdate01";

// Hex SHA-256 of d, the form compared against current_sha256 in check bodies and the offer's
// checksum and patch base.
std::string Sha256Hex(std::string_view d) { return base::Hex(testsupport::Sha256(d)); }

// Signs data with the key in a PEM file, as the release tool signs its binaries.
std::string SignHex(const std::string& path, std::string_view data) {
  return base::Hex(testsupport::Sign(testsupport::ReadPrivateKey(path).get(), data));
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so no test runs without a double.
    ASSERT_TRUE(double_.Start());
    // Naming the copy "arvolen" fixes the sibling names .arvolen.new, .arvolen.old and
    // .arvolen.lock that the expectations below look for.
    tool_ = dir_.Join("arvolen");
    std::filesystem::copy_file(PROBE_OLD, tool_);
    ::chmod(tool_.c_str(), 0755);
    // Both builds are kept in memory for content comparisons and digests; the copy at tool_ starts
    // out equal to old_.
    old_ = testsupport::ReadFile(PROBE_OLD);
    new_ = testsupport::ReadFile(PROBE_NEW);
  }
  void TearDown() override { double_.Stop(); }

  // Holds the double's lock while writing, so a concurrent request never sees a half-assigned
  // offer; a later call replaces the earlier offer.
  void SetOffer(updatetest::Offer o) {
    auto lock = double_.Lock();
    auto& ep = double_.Extension<updatetest::UpdateEndpoint>();
    ep.offering = true;
    ep.offer = std::move(o);
  }
  // Collects every check request the double has seen so far, and requires each of them to carry
  // the SDK's User-Agent.
  std::vector<std::string> Checks() {
    std::vector<std::string> bodies;
    for (const auto& r : double_.Requests("POST", "/update/check")) {
      EXPECT_EQ(r.Header("User-Agent"), "ArvolenSDK/1.0");
      bodies.emplace_back(r.body.view());
    }
    return bodies;
  }

  // An empty download leaves the choice to the double; the signature comes from update-test.key
  // over the new build's bytes.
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
    // If the process cannot be started, the launch error's message stands in for its output and
    // *ok is false.
    auto done = platform::Run({.path = tool_, .args = std::move(args), .output = platform::Output::kCombined});
    if (!done) {
      *ok = false;
      return done.error().message();
    }
    *ok = done->status.Success();
    return done->output;
  }
  // "stable" matches the Offer's default channel, so the double's channel test passes.
  std::string Update(bool* ok) { return Run({"update", double_.BaseURL() + "/update/check", "stable"}, ok); }
  // The same, after the probe has had `from` renamed over it.
  std::string UpdateReplacedBy(const std::string& from, bool* ok) {
    // The probe renames `from` over tool_ before running the update, so the update sees a file at
    // its path that is no longer the one it was started from.
    return Run({"swap", from, tool_, "update", double_.BaseURL() + "/update/check", "stable"}, ok);
  }
  // A copy of `content` beside the tool, to be renamed over it.
  std::string Incoming(const std::string& content) { return dir_.Write("incoming", content, 0755); }
  // Used to prove that no temporary or incoming file is left beside the tool.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.insert(e.path().filename());
    return names;
  }

  // The second Update confirms that the double now sees the new digest, which is only true if the
  // new bytes are really at tool_.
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
  // A refused update must fail with exactly this message and leave tool_ byte-for-byte the old
  // build, still runnable as 1.15.0.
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
  // The single check must name the app and report the SHA-256 of the file currently at the tool's
  // path.
  EXPECT_NE(checks[0].find(std::string(R"("app_id":")") + kAppID + "\""), std::string::npos);
  EXPECT_NE(checks[0].find(R"("current_sha256":")" + Sha256Hex(old_) + "\""), std::string::npos);
}

TEST_F(SelfUpdate, WholeExecutable) {
  SetOffer(NewRelease());
  ExpectUpdatedInPlace();
}

TEST_F(SelfUpdate, TheVersionIsShownWithItsControlsEscaped) {
  updatetest::Offer offer = NewRelease();
  // Control bytes in the offered version must reach the terminal as literal backslash-x escapes,
  // not as raw bytes.
  offer.version = "1.16.0\x1b]0;owned\x07\x1b[2J";
  SetOffer(offer);
  bool ok = false;
  EXPECT_EQ(Update(&ok), "Updated to new version: 1.16.0\\x1b]0;owned\\x07\\x1b[2J!\n");
  EXPECT_TRUE(ok);
}

TEST_F(SelfUpdate, ThroughARedirect) {
  // The double answers "redirect" with a 302 to the full download, so this passes only if the
  // client follows it.
  SetOffer(NewRelease("redirect"));
  ExpectUpdatedInPlace();
}

TEST_F(SelfUpdate, BsdiffPatch) {
  updatetest::Offer offer = NewRelease();
  // RunBsdiff returns an empty string on success; with patchBase set to the old digest and no
  // forced download, the double offers the patch.
  ASSERT_EQ(testsupport::RunBsdiff(PROBE_OLD, PROBE_NEW, dir_.Join("patch")), "");
  offer.patch = testsupport::ReadFile(dir_.Join("patch"));
  offer.patchBase = Sha256Hex(old_);
  SetOffer(offer);
  ExpectUpdatedInPlace();
}

// Three refusals in a row on one copy: each must leave the tool as it was, so the next attempt
// starts from the old build again.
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
  // The double's error route answers 404 with a fixed Request-Id; the message must carry that ID
  // and the response body.
  ExpectRefused("error downloading patch, request req_0123456789: no such download");
}

// The path a probe finds for itself, as started and after another file was renamed over it or
// its name removed; a name that really ends in " (deleted)" keeps it.
TEST_F(SelfUpdate, PathOfTheRunningExecutable) {
  const struct {
    std::string name;
    std::string swap;  // "": left alone, "-": removed, else renamed over with a new file
    bool decoy;        // another file holds the name with " (deleted)" appended
  } cases[] = {
      {"arvolen", "", false},           {"arvolen", "new", false},
      {"arvolen", "new", true},         {"arvolen", "-", false},
      {"arvolen (deleted)", "", false}, {"arvolen (deleted)", "new", false},
      {"arvolen (deleted)", "-", true}, {"arvolen (deleted) (deleted)", "new", false},
  };
  // Each case gets its own directory so decoys and incoming files of one case cannot affect
  // another.
  int n = 0;
  for (const auto& c : cases) {
    std::string where = dir_.Join("case" + std::to_string(n++));
    std::filesystem::create_directories(where);
    std::string tool = where + "/" + c.name;
    std::filesystem::copy_file(PROBE_OLD, tool);
    ::chmod(tool.c_str(), 0755);
    if (c.decoy) std::filesystem::copy_file(PROBE_OLD, tool + " (deleted)");
    std::vector<std::string> args = {"path"};
    // "-" removes the probe's own file while it runs; "new" renames a different build over it.
    if (c.swap == "-") args = {"swap", "-", tool, "path"};
    if (c.swap == "new") {
      std::filesystem::copy_file(PROBE_NEW, where + "/incoming");
      args = {"swap", where + "/incoming", tool, "path"};
    }
    auto done = platform::Run({.path = tool, .args = args, .output = platform::Output::kCombined});
    ASSERT_TRUE(done) << done.error().message();
    // In every case the probe must report the original path, including names that themselves end
    // in " (deleted)" and paths now held by another file.
    EXPECT_EQ(done->output, tool + "\n") << c.name << " swap=" << c.swap << " decoy=" << c.decoy;
  }
}

TEST_F(SelfUpdate, ReplacedByTheNewReleaseAsItStarts) {
  // Another update finished first: the file at the tool's path is the new release already.
  SetOffer(NewRelease());
  bool ok = false;
  EXPECT_EQ(UpdateReplacedBy(Incoming(new_), &ok), "No update available, already at the latest version!\n");
  EXPECT_TRUE(ok);
  auto checks = Checks();
  ASSERT_EQ(checks.size(), 1u);
  // The check reports the digest of the new build now at the path, so the double sees the client
  // as current and offers nothing.
  EXPECT_NE(checks[0].find(R"("current_sha256":")" + Sha256Hex(new_) + "\""), std::string::npos) << checks[0];
  // Only "arvolen" remains: the incoming copy was renamed away and no sibling files were left.
  EXPECT_EQ(Names(), std::set<std::string>{"arvolen"});
}

// Whether the kernel's table of locks shows a process waiting for the lock on the file at `path`.
bool SomeoneWaitsFor(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // /proc/locks identifies a file as major:minor:inode with hex device numbers; the trailing space
  // stops inode 12 from matching inode 123.
  std::string id = fmt::format("{:02x}:{:02x}:{} ", major(st.st_dev), minor(st.st_dev), st.st_ino);
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // Lines containing " -> " are processes blocked waiting for a lock.
    if (line.find(" -> ") != std::string::npos && line.find(id) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SelfUpdate, ReplacedByAnotherCopyAsItStarts) {
  // The probe's file is replaced by a copy of the same release. The update is the patch against
  // what the path holds now, taken under that path's lock, and swapped in at that path.
  updatetest::Offer offer = NewRelease();
  ASSERT_EQ(testsupport::RunBsdiff(PROBE_OLD, PROBE_NEW, dir_.Join("patch")), "");
  offer.patch = testsupport::ReadFile(dir_.Join("patch"));
  offer.patchBase = Sha256Hex(old_);
  // Forcing the patch download and then deleting the local patch file keeps the directory down to
  // the tool alone for the Names check.
  offer.download = "patch";
  std::filesystem::remove(dir_.Join("patch"));
  SetOffer(offer);
  // The incoming copy holds the old bytes, so the patch, whose base is old_, still applies to what
  // the path holds.
  std::string incoming = Incoming(old_);

  // Holding the tool's lock first forces the update to block on it, which the loop below detects.
  auto lock = platform::FileLock::Acquire(dir_.Join(".arvolen.lock"));
  ASSERT_TRUE(lock) << lock.error().message();
  std::atomic<bool> finished{false};
  bool ok = false;
  std::string out;
  std::thread child([&] {
    out = UpdateReplacedBy(incoming, &ok);
    finished = true;
  });
  bool waited = false;
  // Polls every millisecond until the child is seen waiting or has finished; waited stays false if
  // it finished without ever blocking.
  while (!finished && !(waited = SomeoneWaitsFor(dir_.Join(".arvolen.lock")))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  lock->Release();
  child.join();
  EXPECT_TRUE(waited) << "the update did not wait for the lock of " << tool_;

  EXPECT_EQ(out, "Updated to new version: 1.16.0!\n");
  EXPECT_TRUE(ok);
  auto checks = Checks();
  ASSERT_EQ(checks.size(), 1u);
  // The reported digest is that of the copy now at the path, which equals old_ because it holds
  // the same bytes.
  EXPECT_NE(checks[0].find(R"("current_sha256":")" + Sha256Hex(old_) + "\""), std::string::npos) << checks[0];
  EXPECT_TRUE(testsupport::ReadFile(tool_) == new_);
  EXPECT_EQ(Names(), std::set<std::string>{"arvolen"});
  bool ran = false;
  EXPECT_EQ(Run({"version"}, &ran), "1.16.0\n");
}

TEST(BuiltInSettings, PublicKeyBlock) {
  const tool::UpdateSettings& s = tool::builtInUpdateSettings();
  EXPECT_EQ(s.appID, kAppID);
  EXPECT_EQ(s.publicKey.size(), 228u);
  // rfind with position 0 tests that the key starts with a newline followed by the header line.
  EXPECT_EQ(s.publicKey.rfind("\n-----BEGIN ECDSA PUBLIC KEY-----\n", 0), 0u);
  arvolen::Options o;
  // The built-in key must also parse as a public key in SDK options.
  EXPECT_TRUE(o.SetPublicKeyPEM(s.publicKey));
}

}  // namespace
