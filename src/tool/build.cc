#include "tool/build.h"

#include <optional>
#include <set>

#include <fmt/core.h>

#include "base/format.h"
#include "loglane/log.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "tool/logerr.h"
#include "tool/pool.h"
#include "tool/printer.h"

namespace tool {
namespace {

struct Target {
  tool::Platform platform;
  std::string output;  // the file the toolchain writes
};

// State shared read-only by the workers of one build.
struct Shared {
  std::string goTool;
  std::vector<std::string> goBuildArgs;
  PrivateKey signingKey;
  std::vector<std::string> env;  // the environment every build starts from
  std::string goVersion;         // what `go version` wrote
};

std::string enumName(const std::map<int32_t, std::string>& table, int32_t v) {
  auto it = table.find(v);
  return it == table.end() ? std::to_string(v) : it->second;
}

// One output file per target: the first target of a name gets os_arch, a later one that would
// share it (another ARM level, or the platform named again) gets a numbered name of its own.
std::vector<Target> planTargets(const std::vector<tool::Platform>& platforms, const std::string& dir) {
  std::vector<Target> out;
  std::set<std::string> used;
  for (const auto& p : platforms) {
    std::string name = p.String();
    for (int n = 2; used.contains(name); ++n) name = p.String() + "-" + std::to_string(n);
    used.insert(name);
    out.push_back({p, dir + "/" + name});
  }
  return out;
}

Build build(const Shared& s, Target&& t) {
  loglane::Logger log = loglane::New("op", "build", "platform", t.platform);
  Build b;
  b.Platform = t.platform;
  std::vector<std::string> args = {"build", "-o", t.output};
  args.insert(args.end(), s.goBuildArgs.begin(), s.goBuildArgs.end());

  auto run = platform::Run(
      {.path = s.goTool, .args = args, .env = buildEnv(s.env, t.platform), .output = platform::Output::kCombined});
  std::vector<std::string> cmdline = {"go"};
  cmdline.insert(cmdline.end(), args.begin(), args.end());
  std::optional<base::Error> runErr;
  if (!run)
    runErr = run.error();
  else if (!run->status.Success())
    runErr = base::Error(run->status.String());
  log.Debug("exec", "cmd", cmdline, "err", runErr);
  if (runErr) {
    if (run) b.Output = std::move(run->output);
    b.Error = base::Error(fmt::format("go build failed: {}\n", runErr->message()));
    return b;
  }

  auto found = findOutputFile(t.output);
  log.Debug("stat output file", "path", t.output, "err", errOf(found));
  if (!found) {
    b.Error = found.error();
    return b;
  }
  auto bin = readBinary(t.output);
  log.Debug("read output file", "path", t.output, "err", errOf(bin));
  if (!bin) {
    b.Error = bin.error();
    return b;
  }
  // The bytes are in memory now; freeing the file here, on the worker, spares the end of the step
  // from removing every binary at once.
  (void)platform::Remove(t.output);
  b.Bin = std::move(*bin);
  b.Checksum = computeChecksum(b.Bin.view());
  log.Debug("compute checksum", "hex", base::Hex(b.Checksum));
  auto sig = signDigest(s.signingKey, b.Checksum);
  log.Debug("sign", "err", errOf(sig));
  if (!sig) {
    b.Error = sig.error();
    return b;
  }
  b.Signature = std::move(*sig);
  log.Debug("signature", "hex", base::Hex(b.Signature));

  std::string cmd = "go";
  for (const auto& a : args) cmd += " " + a;  // always "go", whatever the toolchain's path
  b.Compiler = {{"version", s.goVersion}, {"cmd", std::move(cmd)}};
  return b;
}

}  // namespace

std::vector<std::string> buildEnv(const std::vector<std::string>& inherited, const Platform& p) {
  std::vector<std::string> extra = {
      "GOOS=" + enumName(dov::OS_name, p.OS),
      "GOARCH=" + enumName(dov::Arch_name, p.Arch),
      "HOME=" + platform::Getenv("HOME").value_or(""),
  };
  // Only these levels name a GOARM of their own; every other target keeps the user's.
  switch (p.GoARM) {
    case dov::GoARM_arm5: extra.push_back("GOARM=5"); break;
    case dov::GoARM_arm6: extra.push_back("GOARM=6"); break;
    case dov::GoARM_arm7: extra.push_back("GOARM=7"); break;
    default: break;
  }
  return platform::MergeEnv(inherited, extra);
}

base::Status findOutputFile(const std::string& path) {
  if (auto st = platform::Stat(path); !st) {
    return base::Fail("Could not find go build output file: " + st.error().message());
  }
  return {};
}

base::Result<std::vector<Build>> buildAssets(const std::vector<tool::Platform>& platforms,
                                             const std::vector<std::string>& goBuildArgs, const PrivateKey& signingKey,
                                             const std::string& goTool) {
  // Removed however the step ends.
  auto dir = platform::TempDir::Make("arvolen");
  loglane::Debug("build temp dir", "path", dir ? dir->path() : "", "err", errOf(dir));
  if (!dir) return base::Fail(dir.error());

  Shared s{goTool, goBuildArgs, signingKey, toolchainEnv()};
  AbortFlag abort{0};

  // The toolchain's version first: when it cannot be had, nothing is built. The version text is
  // what it writes on standard output; its standard error is dropped, so that nothing reaches the
  // console here and no warning ends up among the compiler facts.
  auto v = platform::Run({.path = goTool, .args = {"version"}, .env = s.env, .output = platform::Output::kStdoutOnly});
  if (!v || !v->status.Success()) {
    return base::Fail("Failed to get Go version: " + (v ? v->status.String() : v.error().message()));
  }
  s.goVersion = std::move(v->output);

  std::vector<Build> builds = runPool<Target, Build>(
      planTargets(platforms, dir->path()), platform::AvailableProcessors(), abort,
      [&](Target&& t) {
        Build b = build(s, std::move(t));
        if (b.Error) {
          abort.store(1);
          loglane::Debug("build failed, marking abort", "platform", b.Platform);
        }
        return b;
      },
      [] { loglane::Debug("worker aborting"); });

  for (auto& b : builds) {
    if (b.Error) {
      tool::puts("      Failed building target for {}\n\n", b.Platform.String());
      // Straight to standard output: the toolchain's messages must reach the user even when console
      // output is off.
      (void)platform::WriteAll(platform::kStdout, "Build directory: " + dir->path() + "\n\n");
      (void)platform::WriteAll(platform::kStdout, b.Output.empty() ? b.Error->message() + "\n" : b.Output);
      (void)platform::WriteAll(platform::kStdout, "\n");
      return base::Fail(fmt::format(
          "The build for platform {} failed with the above error message. The release was not published to Arvolen.",
          b.Platform.String()));
    }
    std::string sig = base::Hex(b.Signature);
    tool::puts("      Successfully built target for {}\n", b.Platform.String());
    tool::puts("      sha256  {}\n", base::Hex(b.Checksum));
    for (size_t i = 0; i < sig.size(); i += 64) {
      tool::puts("      {}     {}\n", i == 0 ? "sig" : "   ", sig.substr(i, 64));
    }
  }
  return builds;
}

}  // namespace tool
