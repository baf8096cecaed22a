// The build step of a release: cross-builds every platform in parallel and signs each binary.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/platform.h"
#include "tool/options.h"
#include "tool/signing.h"

namespace tool {

// One target's result. A success has Bin, Checksum, Signature and Compiler; a failure has Error
// (and Output when the toolchain itself failed).
struct Build {
  tool::Platform Platform;
  platform::LargeBuffer Bin;                    // the whole binary, moved along to the upload, never copied
  Digest Checksum{};                            // SHA-256 of Bin
  std::string Signature;                        // ECDSA, ASN.1 DER
  std::string Output;                           // the toolchain's combined output of a failed run
  std::map<std::string, std::string> Compiler;  // "version", "cmd"
  std::optional<base::Error> Error;
};

// The environment of one target's toolchain run: `inherited`, then GOOS, GOARCH, HOME and, for
// the levels arm5 to arm7, GOARM. Each of these replaces an inherited entry of its name; any other
// inherited entry, GOARM included where the target names none, is kept as it stands.
std::vector<std::string> buildEnv(const std::vector<std::string>& inherited, const Platform& p);

// Fails with "Could not find go build output file: ..." when nothing is at the path.
base::Status findOutputFile(const std::string& path);

// Builds every platform with the toolchain `goTool` in a temporary directory that is removed on
// return; nothing is printed while the builds run. On success one Build per platform in completion
// order; the first failure is reported on standard output and fails the step.
base::Result<std::vector<Build>> buildAssets(const std::vector<Platform>& platforms,
                                             const std::vector<std::string>& goBuildArgs, const PrivateKey& signingKey,
                                             const std::string& goTool);

}  // namespace tool
