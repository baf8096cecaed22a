/*
 * Tests buildAssets and buildEnv against shell-script doubles of the go toolchain. The default
 * double answers version and fails for windows. For plan9 it writes nothing. Otherwise it writes a
 * line describing its environment and arguments into the -o path, so each Build's Bin shows what
 * the child process saw. It exits 9 if the signing-key variable reaches it. SetUp points TMPDIR
 * into the test's own directory so tmpEmpty can tell whether the build directory was removed. It
 * also seeds GOOS, GOARM and HOME, which the builds must replace or keep. One test runs the real
 * toolchain when one is on PATH.
 */
#include "tool/build.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/core.h>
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
    // The build's temporary directory lands in tmp because TMPDIR points here.
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("ARVOLEN_SIGNING_KEY", "secret", 1);
    ::setenv("HOME", "/home/builder", 1);
    // Inherited values that each build must replace.
    ::setenv("GOOS", "plan9", 1);
    ::setenv("GOARM", "6", 1);
    // The signer comes from the PEM of a freshly made key, so each signature can be checked
    // against key.pkix.
    auto k = loadSigningKey(Pem("ECDSA PRIVATE KEY", key.sec1));
    ASSERT_TRUE(k);
    signer = *k;
  }
  // The other variables stay set after a test; each SetUp sets them again, including the GOARM
  // that one test unsets.
  void TearDown() override { ::unsetenv("TMPDIR"); }
  bool tmpEmpty() const { return std::filesystem::is_empty(tmp); }

  testsupport::TempDir dir;
  std::string go, tmp;
  TestKey key = MakeKey();
  PrivateKey signer;
};

Platform P(dov::OS os, dov::Arch a, dov::GoARM arm = dov::GoARM_GoARMUdef) { return {os, a, arm}; }

TEST_F(BuildTest, BuildsSignsAndCleansUp) {
  // Two ARM levels share linux_arm and darwin_386 is named twice, so numbered output names are
  // needed. arm8 is not a level buildEnv sets, so it keeps the inherited GOARM=6.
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
    // The last 20 characters are the extra arguments, which follow -o PATH.
    EXPECT_EQ(cmd.substr(cmd.size() - 20), " -ldflags -s ./hello");
    cmds.insert(cmd);
    // Each variable once: the inherited GOOS replaced, the inherited GOARM replaced or kept.
    EXPECT_NE(b.Bin.view().find(" HOME=/home/builder n=4"), std::string::npos) << b.Bin.view();
    // The text before " HOME" holds GOOS, GOARCH and GOARM as the double printed them.
    if (b.Platform.Arch == dov::Arch_arm) armEnv[b.Platform.GoARM] = b.Bin.view().substr(0, b.Bin.view().find(" HOME"));
    std::string line = "      Successfully built target for " + b.Platform.String() + "\n      sha256  " +
                       base::Hex(b.Checksum) + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
  // Each cmd holds its output path, so five distinct commands mean five distinct output files.
  EXPECT_EQ(cmds.size(), ps.size()) << "two targets shared an output file";
  EXPECT_EQ(armEnv[dov::GoARM_arm5], "GOOS=linux GOARCH=arm GOARM=5");
  EXPECT_EQ(armEnv[dov::GoARM_arm7], "GOOS=linux GOARCH=arm GOARM=7");
  EXPECT_EQ(armEnv[dov::GoARM_arm8], "GOOS=linux GOARCH=arm GOARM=6");
  // The signature is printed as hex rows of 64 characters, the first labelled sig.
  EXPECT_NE(out.find("      sig     "), std::string::npos);
  // The temporary build directory is gone once buildAssets returns.
  EXPECT_TRUE(tmpEmpty());
}

// What a child started with `env` finds for a name (the C library takes the first entry), and
// how many entries carry it.
std::pair<std::optional<std::string>, int> Lookup(const std::vector<std::string>& env, std::string_view name) {
  std::optional<std::string> first;
  int n = 0;
  for (const auto& e : env) {
    // Only exact names match: an entry that is just the name, or one whose name merely starts with
    // it (GOOSX=1 for GOOS), is skipped.
    if (e.size() <= name.size() || e.compare(0, name.size(), name) != 0 || e[name.size()] != '=') continue;
    if (n++ == 0) first = e.substr(name.size() + 1);
  }
  return {first, n};
}

TEST_F(BuildTest, EnvironmentOfEachTarget) {
  const std::optional<std::string> unset;
  // Each row gives the target, the user's GOARM (unset, a value, or empty) and the GOARM the
  // toolchain should see.
  const struct {
    Platform p;
    std::optional<std::string> inherited;  // the user's GOARM
    std::string goos, goarch;
    std::optional<std::string> want;  // the GOARM the toolchain sees
  } cases[] = {
      {P(dov::OS_linux, dov::Arch_amd64), unset, "linux", "amd64", unset},
      {P(dov::OS_linux, dov::Arch_amd64), "6", "linux", "amd64", "6"},
      {P(dov::OS_linux, dov::Arch_amd64), "", "linux", "amd64", ""},
      {P(dov::OS_darwin, dov::Arch_i386), "7", "darwin", "386", "7"},
      {P(dov::OS_linux, dov::Arch_arm), unset, "linux", "arm", unset},
      {P(dov::OS_linux, dov::Arch_arm), "6", "linux", "arm", "6"},
      {P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm5), unset, "linux", "arm", "5"},
      {P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm5), "6", "linux", "arm", "5"},
      {P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm6), "6", "linux", "arm", "6"},
      {P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm7), "", "linux", "arm", "7"},
      {P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm8), unset, "linux", "arm", unset},
      {P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm8), "6", "linux", "arm", "6"},
      {P(dov::OS_linux, dov::Arch_arm64), "7", "linux", "arm64", "7"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> inherited = {"PATH=/usr/bin", "GOOS=plan9", "HOME=/elsewhere", "GOFLAGS=-mod=mod",
                                          "GOARCH=s390x"};
    // The user's GOARM is inserted between GOOS and HOME, so the order check below can tell
    // whether a kept entry stayed in place.
    if (c.inherited) inherited.insert(inherited.begin() + 2, "GOARM=" + *c.inherited);
    // Labels failures with the target, its level number and the inherited GOARM.
    const std::string name = c.p.String() + "/" + std::to_string(c.p.GoARM) + " GOARM=" + c.inherited.value_or("unset");
    auto env = buildEnv(inherited, c.p);

    for (const auto& [var, want] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"GOOS", c.goos}, {"GOARCH", c.goarch}, {"HOME", "/home/builder"}, {"GOARM", c.want}}) {
      auto [got, n] = Lookup(env, var);
      EXPECT_EQ(got, want) << name << ": " << var;
      // An unset want means no entry at all, and a set one means exactly one, so a replaced name
      // never appears twice.
      EXPECT_EQ(n, want ? 1 : 0) << name << ": " << var;
    }
    // Nothing else is touched, and the order of what is kept stays.
    std::vector<std::string> rest;
    for (const auto& e : env) {
      if (!e.starts_with("GOOS=") && !e.starts_with("GOARCH=") && !e.starts_with("HOME=")) rest.push_back(e);
    }
    std::vector<std::string> wantRest = {"PATH=/usr/bin", "GOFLAGS=-mod=mod"};
    // A GOARM set for the level comes after the kept entries, even where it replaced an inherited
    // one. Otherwise an inherited GOARM stays between PATH and GOFLAGS, where it was inserted.
    if (c.p.GoARM >= dov::GoARM_arm5 && c.p.GoARM <= dov::GoARM_arm7) {
      wantRest.push_back("GOARM=" + *c.want);
    } else if (c.inherited) {
      wantRest.insert(wantRest.begin() + 1, "GOARM=" + *c.inherited);
    }
    EXPECT_EQ(rest, wantRest) << name;
  }
}

// Skipped when no go is on PATH. The double runs the real toolchain's env command with GOENV=off
// and a private GOCACHE, and writes the answer as the binary, so the test sees the GOARM the real
// toolchain settles on.
TEST_F(BuildTest, RealToolchainSeesTheGOARMOfEachTarget) {
  auto real = platform::LookPath("go");
  if (!real) GTEST_SKIP() << "no go toolchain on PATH";
  // The double's build asks the real toolchain what it would build for.
  std::string tool = dir.Write("real/go",
                               fmt::format(R"sh(#!/bin/sh
export GOCACHE="{0}/gocache" GOENV=off
[ "$1" = version ] && exec "{1}" version
"{1}" env GOOS GOARCH GOARM > "$3"
)sh",
                                           dir.path(), *real),
                               0755);
  // GOARM=6 as the user set it; the toolchain's own default for arm is 5.
  std::vector<Platform> ps = {P(dov::OS_linux, dov::Arch_arm), P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm5),
                              P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm7),
                              P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm8)};
  testing::internal::CaptureStdout();
  auto builds = buildAssets(ps, {}, signer, tool);
  // The captured output is thrown away; capturing only keeps the build report off the console.
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(builds) << builds.error().message();
  std::map<int, std::string> seen;
  for (const auto& b : *builds) seen[b.Platform.GoARM] = std::string(b.Bin.view());
  // With no level named, the GOARM=6 inherited from SetUp holds.
  EXPECT_EQ(seen[dov::GoARM_GoARMUdef], "linux\narm\n6\n");
  EXPECT_EQ(seen[dov::GoARM_arm5], "linux\narm\n5\n");
  EXPECT_EQ(seen[dov::GoARM_arm7], "linux\narm\n7\n");
  // arm8 names no level either, so it also sees the inherited 6.
  EXPECT_EQ(seen[dov::GoARM_arm8], "linux\narm\n6\n");

  // Without one, the toolchain's default holds where no level is named.
  ::unsetenv("GOARM");
  testing::internal::CaptureStdout();
  builds = buildAssets({P(dov::OS_linux, dov::Arch_arm), P(dov::OS_linux, dov::Arch_arm, dov::GoARM_arm6)}, {}, signer,
                       tool);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(builds) << builds.error().message();
  seen.clear();
  for (const auto& b : *builds) seen[b.Platform.GoARM] = std::string(b.Bin.view());
  EXPECT_EQ(seen[dov::GoARM_GoARMUdef], "linux\narm\n5\n");
  EXPECT_EQ(seen[dov::GoARM_arm6], "linux\narm\n6\n");
}

// "no output file" uses plan9, where the double exits 0 without writing, so findOutputFile fails
// after a successful run. "silent failure" exits 4 with no output, so the error message is printed
// in place of Output: its own newline, then the added one, after the directory's blank line.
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
    // An empty goScript keeps the default double.
    std::string tool = c.goScript.empty() ? go : dir.Write("other/go", c.goScript, 0755);
    testing::internal::CaptureStdout();
    auto builds = buildAssets(c.ps, {}, signer, tool);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(builds) << c.name;
    EXPECT_EQ(builds.error().message(), c.wantErr) << c.name;
    EXPECT_NE(out.find(c.wantOut), std::string::npos) << c.name << ":\n" << out;
    // The temporary directory is removed on every failure path as well.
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
    // Removes the record left by the previous case.
    std::filesystem::remove(builds);
    // Each build run appends its GOOS to the builds file, so a missing file shows that no build
    // started; printf x gives each build an output file to find.
    std::string tool = dir.Write("other/go", c.script + "echo $GOOS >> " + builds + "\nprintf x > \"$3\"\n", 0755);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto got = buildAssets({P(dov::OS_linux, dov::Arch_amd64), P(dov::OS_darwin, dov::Arch_arm64)}, {}, signer, tool);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    // Neither case lets the toolchain's standard error through.
    EXPECT_EQ(err.find("go: "), std::string::npos) << c.name << ": " << err;
    if (c.wantErr.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      ASSERT_EQ(got->size(), 2u) << c.name;
      // The version text is the toolchain's standard output alone.
      for (const auto& b : *got) EXPECT_EQ(b.Compiler.at("version"), "go1.19\n") << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.wantErr) << c.name;
      // A failed version call prints nothing on standard output.
      EXPECT_EQ(out, "") << c.name;
      EXPECT_FALSE(std::filesystem::exists(builds)) << c.name << ": a target was built";
    }
    EXPECT_TRUE(tmpEmpty()) << c.name;
  }
}

// The toolchain's own output takes the place of the error message in the report and ends it,
// framed by blank lines. The directory shown lies under TMPDIR and starts with arvolen-.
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

// With no platforms the version is still asked, the result is an empty list rather than an error,
// and the temporary directory is still removed.
TEST_F(BuildTest, NoPlatforms) {
  auto builds = buildAssets({}, {}, signer, go);
  ASSERT_TRUE(builds);
  EXPECT_TRUE(builds->empty());
  EXPECT_TRUE(tmpEmpty());
}

}  // namespace
}  // namespace tool
