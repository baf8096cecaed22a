/*
 * Turns the `release` command's flags, an optional YAML configuration file and the environment
 * into one Options record. parseReleaseOpts reads the file through parseConfigFile and
 * decodeConfig, then picks each value with setIfDef. It reports all missing required flags in one
 * ValidationError and all unparsable platforms in one PlatformError. Only after both checks pass
 * does it load the signing key and probe the Go tool. Child processes get the environment from
 * toolchainEnv, which has the signing key variable removed.
 */
#include "tool/options.h"

#include <fmt/core.h>

#include "base/format.h"
#include "lib/dov/types.h"
#include "loglane/log.h"
#include "platform/platform.h"
#include "tool/build.h"
#include "tool/logerr.h"
#include "tool/yamldoc.h"

namespace tool {
namespace {

constexpr std::string_view kSigningKeyEnv = "ARVOLEN_SIGNING_KEY";

// Empty pieces are kept and the result always has at least one element. For example, "a__b" split
// at '_' gives "a", "", "b", and an empty input gives one empty string.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  for (;;) {
    size_t at = s.find(sep);
    out.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::string kindName(const yamldoc::Node& n) { return std::string(yamldoc::KindName(n.kind)); }

std::string where(const yamldoc::Node& n) { return fmt::format("line {}", n.line); }

// A scalar key; a null value leaves the field empty, any other kind is an error.
base::Status readText(const yamldoc::Node& n, std::string& out) {
  if (n.kind == yamldoc::Kind::kNull) return {};
  if (n.kind != yamldoc::Kind::kScalar)
    return base::Fail(where(n) + ": cannot unmarshal " + kindName(n) + " into a text");
  out = n.text;
  return {};
}

// Each item must be a scalar or a null, and a null item adds an empty string. Items before the
// first bad one have already been appended when the error returns.
base::Status readTexts(const yamldoc::Document& doc, const yamldoc::Node& n, std::vector<std::string>& out) {
  if (n.kind == yamldoc::Kind::kNull) return {};
  if (n.kind != yamldoc::Kind::kSequence)
    return base::Fail(where(n) + ": cannot unmarshal " + kindName(n) + " into a list of texts");
  for (size_t item : n.items) {
    std::string s;
    ARV_CHECK(readText(doc.at(item), s));
    out.push_back(std::move(s));
  }
  return {};
}

base::Result<ConfigFile> decodeConfig(const std::string& content) {
  ConfigFile cfg;
  ARV_TRY(yamldoc::Document doc, yamldoc::Parse(content));
  const yamldoc::Node& root = doc.root();
  if (root.kind == yamldoc::Kind::kNull) return cfg;
  if (root.kind != yamldoc::Kind::kMapping)
    return base::Fail(where(root) + ": cannot unmarshal " + kindName(root) + " into the configuration");
  // Only the document's root mapping is read, so keys nested under other keys are never looked at.
  ARV_TRY(std::vector<yamldoc::Entry> entries, yamldoc::Entries(doc, 0));
  // A key given more than once takes its last value whole, whatever came before.
  auto textKey = [&](const yamldoc::Entry& e) -> const yamldoc::Node* {
    const yamldoc::Node& k = doc.at(e.key);
    return k.kind == yamldoc::Kind::kScalar ? &k : nullptr;
  };
  // Maps each scalar key to the index of its final entry. The string_view keys point into the
  // nodes of doc, which outlives this map.
  std::map<std::string_view, size_t> last;
  for (size_t i = 0; i < entries.size(); ++i)
    if (const yamldoc::Node* k = textKey(entries[i])) last[k->text] = i;
  for (size_t i = 0; i < entries.size(); ++i) {
    const yamldoc::Node* k = textKey(entries[i]);
    // Skips non-scalar keys and every earlier occurrence of a repeated key. An earlier value of
    // the wrong kind is never checked, so "token: [a]" followed by "token: tok" decodes to "tok".
    if (!k || last[k->text] != i) continue;
    const std::string& key = k->text;
    const yamldoc::Node& v = doc.at(entries[i].value);
    // Keys not named here fall through, so unknown keys are ignored.
    if (key == "token")
      ARV_CHECK(readText(v, cfg.Token));
    else if (key == "app")
      ARV_CHECK(readText(v, cfg.App));
    else if (key == "signing-key")
      ARV_CHECK(readText(v, cfg.SigningKeyPath));
    else if (key == "platforms")
      ARV_CHECK(readTexts(doc, v, cfg.Platforms));
    else if (key == "channel")
      ARV_CHECK(readText(v, cfg.Channel));
    else if (key == "goroot")
      ARV_CHECK(readText(v, cfg.GoRoot));
  }
  return cfg;
}

}  // namespace

// A given value wins over the default, and a name found in neither map gives an empty string.
std::string MapFlags::String(std::string_view name) const {
  if (auto it = given.find(name); it != given.end()) return it->second;
  if (auto it = defaults.find(name); it != defaults.end()) return it->second;
  return "";
}

bool MapFlags::IsSet(std::string_view name) const { return given.contains(name); }

// An OS or Arch value missing from its name table is printed as its number. GoARM is not part of
// the text.
std::string Platform::String() const {
  auto name = [](const std::map<int32_t, std::string>& table, int32_t v) {
    auto it = table.find(v);
    return it == table.end() ? std::to_string(v) : it->second;
  };
  return name(dov::OS_name, OS) + "_" + name(dov::Arch_name, Arch);
}

base::Error validationError(std::string action, std::map<std::string, std::string> fields) {
  auto p = std::make_shared<ValidationError>();
  std::string text = "The following command line flags are required and must be specified when " + action + ":\n\n";
  // Each flag is padded to 20 columns. Because fields is a std::map, the lines come out sorted by
  // flag name.
  for (const auto& [flag, desc] : fields) text += fmt::format("{:<20}{}\n", "   --" + flag, desc);
  p->Action = std::move(action);
  p->Fields = std::move(fields);
  return base::Error(std::move(text), std::move(p));
}

base::Error platformError(std::vector<std::string> platforms) {
  auto p = std::make_shared<PlatformError>();
  std::string text = "The following platforms aren't supported:\n\n";
  for (const auto& s : platforms) text += "   " + s + "\n";
  text +=
      "\nA platform string should be a supported operating system and architecture, joined by an "
      "underscore:\n\n   darwin_amd64\n   linux_amd64\n   windows_amd64\n\nSee "
      "https://golang.org/doc/install/source#environment for a full list of supported operating systems "
      "and architectures";
  p->Platforms = std::move(platforms);
  return base::Error(std::move(text), std::move(p));
}

base::Result<ConfigFile> parseConfigFile(const std::string& path) {
  if (path.empty()) return ConfigFile{};
  auto content = readFile(path);
  // The read is logged whether it succeeded or failed, before the result is checked.
  loglane::Debug("read config file", "path", path, "err", errOf(content));
  if (!content) {
    return base::Fail("Could not read the configuration file located at " + path +
                      ". Double check to make sure that the file exists and is readable.\n\n   err: " +
                      content.error().message() + "\n");
  }
  auto cfg = decodeConfig(*content);
  if (!cfg) {
    return base::Fail("The configuration file located at " + path +
                      " could not be parsed as valid YAML.\n\n   err: " + cfg.error().message());
  }
  return cfg;
}

std::string setIfDef(const Flags& flags, std::string_view name, const std::string& configured) {
  // The flag is used when nothing is configured or the flag was given. For example, channel with
  // default "stable", configured "beta" and not given yields "beta"; with --channel=prod it yields
  // "prod".
  if (configured.empty() || flags.IsSet(name)) return flags.String(name);
  return configured;
}

base::Result<Platform> ParsePlatform(std::string_view text) {
  // Exactly one underscore is allowed. "linux_amd64_v2" splits into three parts and fails, as does
  // "linux" with one part.
  auto parts = split(text, '_');
  if (parts.size() != 2) return base::Fail(fmt::format("Invalid platform: {}", text));
  ARV_TRY(dov::OS os, dov::ParseOS(parts[0]));
  // The architecture text also carries the ARM level, returned as a pair of architecture and
  // level.
  ARV_TRY(auto arch, dov::ParseArchARM(parts[1]));
  return Platform{os, arch.first, arch.second};
}

std::vector<std::string> splitPlatforms(std::string_view value) {
  // With any comma present, the value is split only at commas. Otherwise it is split at each
  // single space, so a double space yields an empty text that later fails ParsePlatform.
  auto parts = split(value, value.find(',') != std::string_view::npos ? ',' : ' ');
  for (auto& p : parts) p = std::string(base::TrimSpace(p));
  return parts;
}

std::vector<std::string> toolchainEnv() { return platform::RemoveEnv(platform::Environ(), kSigningKeyEnv); }

base::Result<PrivateKey> signingKey(const std::string& path, const std::string& envPEM) {
  // A path takes precedence, and the environment text is then not parsed at all.
  if (!path.empty()) return readSigningKey(path);
  loglane::Debug("loading signing key from ARVOLEN_SIGNING_KEY environment variable");
  return loadSigningKey(envPEM);
}

base::Result<Options> parseReleaseOpts(const Flags& flags) {
  // A configuration that cannot be read or decoded ends parsing before any flag is validated.
  ARV_TRY(ConfigFile cfg, parseConfigFile(flags.String("config")));

  std::string version = flags.String("version");
  std::string token = setIfDef(flags, "token", cfg.Token);
  std::string app = setIfDef(flags, "app", cfg.App);
  std::string channel = setIfDef(flags, "channel", cfg.Channel);
  std::string keyPath = setIfDef(flags, "signing-key", cfg.SigningKeyPath);
  std::string goroot = setIfDef(flags, "goroot", cfg.GoRoot);

  std::vector<std::string> texts;
  // A given flag replaces the configured list entirely. Configured entries are trimmed here
  // because they bypass splitPlatforms.
  if (flags.IsSet("platforms")) {
    texts = splitPlatforms(flags.String("platforms"));
  } else {
    for (const auto& p : cfg.Platforms) texts.emplace_back(base::TrimSpace(p));
  }

  // Read once: the value tested here is the one loaded below.
  std::string envKey = platform::Getenv(kSigningKeyEnv).value_or("");
  // Every missing flag is collected so the user sees them all in one error.
  std::map<std::string, std::string> missing;
  if (version.empty()) missing["version"] = "version string of the new release";
  if (token.empty()) missing["token"] = "an arvolen credential token";
  if (app.empty()) missing["app"] = "publish release for this arvolen app id";
  if (channel.empty()) missing["channel"] = "publish the release to this channel";
  // Either source satisfies this requirement. Whether the environment text is a valid key is not
  // checked until signingKey runs.
  if (keyPath.empty() && envKey.empty()) missing["signing-key"] = "path to the ecdsa private key for signing releases";
  if (!missing.empty()) return base::Fail(validationError("building a release", std::move(missing)));

  std::vector<Platform> platforms;
  std::vector<std::string> bad;
  // Bad texts are kept in input order, duplicates and empty texts included.
  for (const auto& t : texts) {
    if (auto p = ParsePlatform(t)) {
      platforms.push_back(*p);
    } else {
      bad.push_back(t);
    }
  }
  if (!bad.empty()) return base::Fail(platformError(std::move(bad)));

  // The key is parsed only after validation and platform parsing succeed, so those errors take
  // priority over a bad key.
  ARV_TRY(PrivateKey key, signingKey(keyPath, envKey));

  std::string goTool = "go";
  if (!goroot.empty()) {
    goTool = goroot + "/bin/go";
  } else {
    loglane::Debug("`goroot` not specified, assuming Go tool in $PATH");
  }

  // Running "version" with combined output checks that the tool starts and exits successfully. The
  // child's environment has no signing key.
  auto probe = platform::Run(
      {.path = goTool, .args = {"version"}, .env = toolchainEnv(), .output = platform::Output::kCombined});
  if (!probe || !probe->status.Success()) {
    // A failure to start reports the spawn error with no output. A nonzero exit reports its status
    // together with what the tool printed.
    std::string runErr = probe ? probe->status.String() : probe.error().message();
    std::string output = probe ? probe->output : "";
    return base::Fail("Failed to invoke " + goTool + " tool: " + runErr + "\n\n" + output);
  }

  Options opts;
  opts.Arvolen = newAPIClient(token);
  opts.SigningKey = std::move(key);
  opts.Platforms = std::move(platforms);
  opts.AppID = std::move(app);
  opts.Version = std::move(version);
  opts.GoBuildArgs = flags.Args();
  opts.Channel = std::move(channel);
  opts.GoTool = std::move(goTool);
  opts.BuildAssets = buildAssets;
  // Draft is true whenever the flag was given, even as "false".
  opts.Draft = flags.IsSet("draft");
  return opts;
}

}  // namespace tool
