#include "tool/build.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/format.h"
#include "testsupport/files.h"
#include "testsupport/keys.h"
#include "testsupport/model.h"

namespace tool {
namespace {

using testsupport::MakeKey;
using testsupport::Pem;
using testsupport::TestKey;
using testsupport::Verify;

// A toolchain double: "version" answers; "build -o PATH ..." writes what it was given into PATH,
// and fails for windows targets.
constexpr std::string_view kFakeGo = R"sh(#!/bin/sh
if [ "$1" = version ]; then echo "go version go1.19 fake/amd64"; exit 0; fi
[ -z "$ARVOLEN_SIGNING_KEY" ] || { echo "signing key leaked"; exit 9; }
case "$GOOS" in windows) echo "boom: cannot build for windows"; exit 1;; plan9) exit 0;; esac
printf 'GOOS=%s GOARCH=%s GOARM=%s HOME=%s n=%s args=%s\n' "$GOOS" "$GOARCH" "${GOARM-unset}" "$HOME" \
  "$(env | grep -c -e '^GOOS=' -e '^GOARCH=' -e '^GOARM=' -e '^HOME=')" "$*" > "$3"
)sh";

class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    go = dir.Write("bin/go", kFakeGo, 0755);
    tmp = dir.path() + "/tmp";
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("ARVOLEN_SIGNING_KEY", "secret", 1);
    ::setenv("HOME", "/home/builder", 1);
    // Inherited values that each build must replace.
    ::setenv("GOOS", "plan9", 1);
    ::setenv("GOARM", "6", 1);
    auto k = loadSigningKey(Pem("ECDSA PRIVATE KEY", key.sec1));
    ASSERT_TRUE(k);
    signer = *k;
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }
  bool tmpEmpty() const { return std::filesystem::is_empty(tmp); }

  testsupport::TempDir dir;
  std::string go, tmp;
  TestKey key = MakeKey();
  PrivateKey signer;
};

Platform P(dov::OS os, dov::Arch a, dov::GoARM arm = dov::GoARM_GoARMUdef) { return {os, a, arm}; }

TEST_F(BuildTest, BuildsSignsAndCleansUp) {
  std::vector<Platform> ps = {P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm5),
                              P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm7),
                              P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm8), P(dov::OS_darwin, dov::Arch_i386),
                              P(dov::OS_darwin, dov::Arch_i386)};
  testing::internal::CaptureStdout();
  auto builds = buildAssets(ps, {"-ldflags", "-s", "./hello"}, signer, go);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(builds) << builds.error().message();
  ASSERT_EQ(builds->size(), ps.size());

  std::set<std::string> cmds;
  std::map<int, std::string> armEnv;
  for (const auto& b : *builds) {
    EXPECT_FALSE(b.Error);
    EXPECT_TRUE(b.Output.empty());
    EXPECT_EQ(b.Checksum, computeChecksum(b.Bin.view()));
    EXPECT_TRUE(Verify(key.pkix, b.Checksum, b.Signature));
    EXPECT_EQ(b.Compiler.at("version"), "go version go1.19 fake/amd64\n");
    const std::string& cmd = b.Compiler.at("cmd");
    EXPECT_EQ(cmd.substr(0, 12), "go build -o ");
    EXPECT_EQ(cmd.substr(cmd.size() - 20), " -ldflags -s ./hello");
    cmds.insert(cmd);
    // Each variable once, the inherited ones replaced.
    EXPECT_NE(b.Bin.view().find(
                  " HOME=/home/builder n=" +
                  std::string(b.Platform.GoARM >= dov::GoARM_arm5 && b.Platform.GoARM <= dov::GoARM_arm7 ? "4" : "3")),
              std::string::npos)
        << b.Bin.view();
    if (b.Platform.Arch == dov::Arch_arm) armEnv[b.Platform.GoARM] = b.Bin.view().substr(0, b.Bin.view().find(" HOME"));
    std::string line = "      Successfully built target for " + b.Platform.String() + "\n      sha256  " +
                       base::Hex(b.Checksum) + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
  EXPECT_EQ(cmds.size(), ps.size()) << "two targets shared an output file";
  EXPECT_EQ(armEnv[dov::GoARM_arm5], "GOOS=linux GOARCH=arm GOARM=5");
  EXPECT_EQ(armEnv[dov::GoARM_arm7], "GOOS=linux GOARCH=arm GOARM=7");
  EXPECT_EQ(armEnv[dov::GoARM_arm8], "GOOS=linux GOARCH=arm GOARM=unset");
  EXPECT_NE(out.find("      sig     "), std::string::npos);
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(BuildTest, FailureReport) {
  struct Case {
    std::string name;
    std::vector<Platform> ps;
    std::string goScript;  // replaces the double when set
    std::string wantErr, wantOut;
  } cases[] = {
      {"toolchain fails",
       {P(dov::OS_linux, dov::Arch_amd64), P(dov::OS_windows, dov::Arch_amd64)},
       "",
       "The build for platform windows_amd64 failed with the above error message. The release was not published to Arvolen.",
       "      Failed building target for windows_amd64\n\nBuild directory: "},
      {"no output file",
       {P(dov::OS_plan9, dov::Arch_amd64)},
       "",
       "The build for platform plan9_amd64 failed with the above error message. The release was not published to Arvolen.",
       "Could not find go build output file: stat "},
      {"version fails",
       {P(dov::OS_linux, dov::Arch_amd64)},
       "#!/bin/sh\nexit 3\n",
       "Failed to get Go version: exit status 3",
       ""},
      {"silent failure",
       {P(dov::OS_linux, dov::Arch_amd64)},
       "#!/bin/sh\n[ \"$1\" = version ] && exit 0\nexit 4\n",
       "The build for platform linux_amd64 failed with the above error message. The release was not published to Arvolen.",
       "go build failed: exit status 4\n\n\n"},
  };
  for (const auto& c : cases) {
    std::string tool = c.goScript.empty() ? go : dir.Write("other/go", c.goScript, 0755);
    testing::internal::CaptureStdout();
    auto builds = buildAssets(c.ps, {}, signer, tool);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(builds) << c.name;
    EXPECT_EQ(builds.error().message(), c.wantErr) << c.name;
    EXPECT_NE(out.find(c.wantOut), std::string::npos) << c.name << ":\n" << out;
    EXPECT_TRUE(tmpEmpty()) << c.name;
  }
}

TEST_F(BuildTest, VersionComesFirstAndSaysNothing) {
  // A version call that fails builds nothing; one that writes to standard error shows none of it.
  const std::string builds = dir.path() + "/builds";
  const struct {
    std::string name, script, wantErr;
  } cases[] = {
      {"version fails", "#!/bin/sh\n[ \"$1\" = version ] && { echo 'go: no GOROOT' >&2; exit 3; }\n",
       "Failed to get Go version: exit status 3"},
      {"version warns",
       "#!/bin/sh\n[ \"$1\" = version ] && { echo 'go: warning: GOPATH unset' >&2; echo go1.19; exit 0; }\n", ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(builds);
    std::string tool = dir.Write("other/go", c.script + "echo $GOOS >> " + builds + "\nprintf x > \"$3\"\n", 0755);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto got = buildAssets({P(dov::OS_linux, dov::Arch_amd64), P(dov::OS_darwin, dov::Arch_arm64)}, {}, signer, tool);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("go: "), std::string::npos) << c.name << ": " << err;
    if (c.wantErr.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      ASSERT_EQ(got->size(), 2u) << c.name;
      // The version text is the toolchain's standard output alone.
      for (const auto& b : *got) EXPECT_EQ(b.Compiler.at("version"), "go1.19\n") << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.wantErr) << c.name;
      EXPECT_EQ(out, "") << c.name;
      EXPECT_FALSE(std::filesystem::exists(builds)) << c.name << ": a target was built";
    }
    EXPECT_TRUE(tmpEmpty()) << c.name;
  }
}

TEST_F(BuildTest, ToolchainOutputShown) {
  testing::internal::CaptureStdout();
  auto builds = buildAssets({P(dov::OS_windows, dov::Arch_amd64)}, {}, signer, go);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(builds);
  size_t at = out.find("Build directory: " + tmp + "/arvolen-");
  ASSERT_NE(at, std::string::npos) << out;
  std::string tail = "\n\nboom: cannot build for windows\n\n";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(BuildTest, NoPlatforms) {
  auto builds = buildAssets({}, {}, signer, go);
  ASSERT_TRUE(builds);
  EXPECT_TRUE(builds->empty());
  EXPECT_TRUE(tmpEmpty());
}

}  // namespace
}  // namespace tool
