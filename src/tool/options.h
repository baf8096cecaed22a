// The options of the release commands: command-line flags, the YAML configuration file, the
// environment, and the checks that turn them into one record.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/cli.h"
#include "lib/dov/model.pb.h"
#include "tool/signing.h"

namespace tool {

class APIClient;
struct Build;

// What option parsing reads of one command's command line. Kept apart from the command-line
// framework so that the parsing can be tested on its own.
class Flags {
 public:
  virtual ~Flags() = default;
  // The flag's value: as given on the command line, else its default; empty for a name that the
  // command has no flag for.
  virtual std::string String(std::string_view name) const = 0;
  // Whether the flag was given on the command line.
  virtual bool IsSet(std::string_view name) const = 0;
  // The positional arguments, in order.
  virtual std::vector<std::string> Args() const = 0;
};

// Flags held in maps, for tests and for commands run from code.
class MapFlags : public Flags {
 public:
  std::map<std::string, std::string, std::less<>> defaults;
  std::map<std::string, std::string, std::less<>> given;
  std::vector<std::string> args;

  std::string String(std::string_view name) const override;
  bool IsSet(std::string_view name) const override;
  std::vector<std::string> Args() const override { return args; }
};

// The flags of the command that the framework runs.
class ContextFlags : public Flags {
 public:
  explicit ContextFlags(const cli::Context& ctx) : ctx_(ctx) {}
  std::string String(std::string_view name) const override { return ctx_.String(name); }
  bool IsSet(std::string_view name) const override { return ctx_.IsSet(name); }
  std::vector<std::string> Args() const override { return ctx_.Args(); }

 private:
  const cli::Context& ctx_;
};

// The YAML configuration file; every key is optional and unknown keys are ignored.
struct ConfigFile {
  std::string Token;                   // token
  std::string App;                     // app
  std::string SigningKeyPath;          // signing-key
  std::vector<std::string> Platforms;  // platforms
  std::string Channel;                 // channel
  std::string GoRoot;                  // goroot
};

// A build target. Its text form leaves the ARM level out: linux_arm5 and linux_arm7 both read
// linux_arm.
struct Platform {
  dov::OS OS = dov::OS_OSUdef;
  dov::Arch Arch = dov::Arch_ArchUdef;
  dov::GoARM GoARM = dov::GoARM_GoARMUdef;

  std::string String() const;
  bool operator==(const Platform&) const = default;
};

// Builds one binary per platform; see buildAssets.
using BuildStep = std::function<base::Result<std::vector<Build>>(
    const std::vector<Platform>& platforms, const std::vector<std::string>& goBuildArgs, const PrivateKey& signingKey,
    const std::string& goTool)>;

// The parsed options of `release`, read-only once parsed.
struct Options {
  std::shared_ptr<APIClient> Arvolen;
  PrivateKey SigningKey;
  std::vector<Platform> Platforms;  // in the order given, duplicates kept
  std::string AppID;
  std::string Version;
  std::vector<std::string> GoBuildArgs;
  std::string Channel;
  std::string GoTool;  // "go" (looked up on the PATH) or a path
  BuildStep BuildAssets;
  bool Draft = false;
};

// Missing required flags, all of them at once.
struct ValidationError : base::Payload {
  std::string Action;                         // what was being attempted
  std::map<std::string, std::string> Fields;  // flag name -> description
};
base::Error validationError(std::string action, std::map<std::string, std::string> fields);

// Platform texts that did not parse, in input order.
struct PlatformError : base::Payload {
  std::vector<std::string> Platforms;
};
base::Error platformError(std::vector<std::string> platforms);

// Reads the configuration file; an empty path gives an empty record.
base::Result<ConfigFile> parseConfigFile(const std::string& path);

// The value of one option: the configured value when it is set and the flag was not given on the
// command line, else the flag's value (given or default).
std::string setIfDef(const Flags& flags, std::string_view name, const std::string& configured);

base::Result<Platform> ParsePlatform(std::string_view text);

// The platform texts of a `platforms` flag value: split at commas when it has one, else at every
// blank; each text trimmed, empty texts kept.
std::vector<std::string> splitPlatforms(std::string_view value);

// The signing key from the file when a path is given, else from the PEM text that
// ARVOLEN_SIGNING_KEY held.
base::Result<PrivateKey> signingKey(const std::string& path, const std::string& envPEM);

// The environment of a toolchain child process: the process's own, without the signing key.
std::vector<std::string> toolchainEnv();

// The API client every command uses, with the token option.
std::shared_ptr<APIClient> newAPIClient(const std::string& token);

// The whole option handling of `release`.
base::Result<Options> parseReleaseOpts(const Flags& flags);

}  // namespace tool
