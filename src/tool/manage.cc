/*
 * Implements the single-step commands publish, releases:create, releases:finalize and
 * assets:create. Each one reads its flags (publish also a config file), gathers required options
 * through `required`, which reports every empty one in a single validation error, then builds an
 * API client from the token and issues its requests. Progress lines print "----> text" and close
 * with ", done" or ", errored" once the call returns. A release given as a version is looked up to
 * get its ID, while a "rel_" value is used directly. assetsCreate chains release lookup, file
 * read, checksum, signature, storage upload and asset creation, stopping at the first failure.
 */
#include "tool/manage.h"

#include <map>

#include <fmt/core.h>

#include "base/format.h"
#include "loglane/log.h"
#include "platform/platform.h"
#include "tool/build.h"
#include "tool/logerr.h"
#include "tool/printer.h"
#include "tool/release.h"

namespace tool {
namespace {

// One required option: its flag name, its value and the text shown when it is empty.
struct Need {
  // The value is moved out into the result map, so a Need is spent after one `required` call.
  std::string flag, value, desc;
};

// The options by flag name; every empty one is reported at once, with `extra` (missing options
// that are decided otherwise).
base::Result<std::map<std::string, std::string>> required(const char* action, std::vector<Need> needs,
                                                          std::map<std::string, std::string> extra = {}) {
  // Every flag gets an entry, even empty ones, so later lookups by flag name never miss.
  std::map<std::string, std::string> values;
  for (auto& n : needs) {
    // Empty values join `extra`, keyed by flag; with release and token empty plus assetsCreate's
    // signing-key, one error lists all three.
    if (n.value.empty()) extra[n.flag] = n.desc;
    values[n.flag] = std::move(n.value);
  }
  if (!extra.empty()) return base::Fail(validationError(action, std::move(extra)));
  return values;
}

// The release ID of `release`: used as it is when it is one, else looked up by version.
base::Result<std::string> resolveRelease(const APIClient& c, const std::string& app, const std::string& release,
                                         bool showFound) {
  // An ID needs no request and prints no step line, so `showFound` only matters for versions.
  if (isReleaseID(release)) return release;
  // No newline here: ", done" or ", errored" completes the same line after the lookup.
  puts("----> Looking for an existing release with version {}...", release);
  auto rel = c.GetReleaseByVersion(app, release);
  if (!rel) {
    puts(", errored\n");
    return base::Fail(rel.error());
  }
  puts(", done\n");
  if (showFound) puts("      Found existing release for version {}\n", rel->Version);
  return rel->SID;
}

// One step line: the text, then ", done" or ", errored" after `step` ran.
template <typename F>
auto step(std::string_view text, F&& f) -> decltype(f()) {
  // The callable's result must test as bool; it is returned unchanged so the caller's ARV_TRY or
  // ARV_CHECK can unwrap or propagate it.
  puts("----> {}", text);
  auto r = f();
  if (r) {
    puts(", done\n");
  } else {
    puts(", errored\n");
  }
  return r;
}

}  // namespace

// For example "rel_x1" is an ID, while "rel" and "1.0.0" are treated as versions.
bool isReleaseID(std::string_view v) { return v.size() >= 4 && v.substr(0, 4) == "rel_"; }

base::Result<PublishOptions> parsePublishOpts(const Flags& flags) {
  // The config file is read first, so a bad config fails before any missing option is reported.
  ARV_TRY(ConfigFile cfg, parseConfigFile(flags.String("config")));
  // setIfDef chooses between the flag and the config value for token, app and channel; the release
  // itself comes from the flag only.
  ARV_TRY(auto v,
          required("publishing a release",
                   {{"release", flags.String("release"), "the release version string"},
                    {"token", setIfDef(flags, "token", cfg.Token), "an arvolen credential token"},
                    {"app", setIfDef(flags, "app", cfg.App), "an arvolen application ID"},
                    {"channel", setIfDef(flags, "channel", cfg.Channel), "publish the release to this channel"}}));
  return PublishOptions{newAPIClient(v["token"]), v["app"], v["release"], v["channel"]};
}

base::Status publishOpts(const PublishOptions& o) {
  const APIClient& c = *o.Arvolen;
  // publish echoes the found version; releases:finalize passes false and stays quiet.
  ARV_TRY(std::string id, resolveRelease(c, o.App, o.Release, true));
  api::CreatePublishing req;
  req.ChannelName = o.Channel;
  req.ReleaseSID = id;
  ARV_CHECK(step("Publishing release...", [&] { return c.CreatePublishing(req); }));
  // The message names the resolved ID, even when the user gave a version.
  wrap("\nRelease {} published to the {} channel.\n", id, o.Channel);
  return {};
}

base::Status publish(const Flags& flags) {
  ARV_TRY(PublishOptions o, parsePublishOpts(flags));
  return publishOpts(o);
}

base::Status releasesCreate(const Flags& flags) {
  // releases:create reads no config file: every option must be passed as a flag.
  ARV_TRY(auto v,
          required("creating a release", {{"version", flags.String("version"), "version string of the new release"},
                                          {"token", flags.String("token"), "an arvolen credential token"},
                                          {"app", flags.String("app"), "publish release for this arvolen app id"}}));
  ARV_CHECK(createReleaseStep(*newAPIClient(v["token"]), v["app"], v["version"]));
  return {};
}

// Unlike publish, this reads no config file and asks the service to build the release for a
// channel rather than publishing it directly.
base::Status releasesFinalize(const Flags& flags) {
  ARV_TRY(auto v, required("publishing a release",
                           {{"version", flags.String("version"), "the release version string"},
                            {"token", flags.String("token"), "an arvolen credential token"},
                            {"app", flags.String("app"), "an arvolen application ID"},
                            {"channel", flags.String("channel"), "publish the release to this channel"}}));
  auto c = newAPIClient(v["token"]);
  // A reference into `v`, which lives until the function returns.
  const std::string& channel = v["channel"];
  ARV_TRY(std::string id, resolveRelease(*c, v["app"], v["version"], false));
  api::CreateBuild req;
  req.ReleaseSID = id;
  req.PublishChannel = channel;
  ARV_CHECK(step("Publishing release...", [&] { return c->CreateBuild(req); }));
  wrap("\nRelease {} published to the {} channel.\n", id, channel);
  return {};
}

base::Status assetsCreate(const Flags& flags) {
  std::string keyPath = flags.String("signing-key");
  std::string envKey = platform::Getenv("ARVOLEN_SIGNING_KEY").value_or("");
  std::map<std::string, std::string> noKey;
  // The key is missing only when both flag and environment are empty; passing it as `extra`
  // reports it together with the other missing options.
  if (keyPath.empty() && envKey.empty()) noKey["signing-key"] = "path to the ecdsa private key for signing assets";
  ARV_TRY(auto v, required("creating an asset",
                           {{"release", flags.String("release"), "release version string"},
                            {"token", flags.String("token"), "an arvolen credential token"},
                            {"app", flags.String("app"), "create asset for this arvolen application"},
                            {"platform", flags.String("platform"), "asset os / architecture pair"}},
                           std::move(noKey)));
  const std::string& release = v["release"];
  const std::string& app = v["app"];
  const std::string& platformText = v["platform"];

  auto args = flags.Args();
  // The asset path is checked only after the options, so a missing path is reported alone.
  if (args.empty() || args[0].empty()) return base::Fail("missing path to asset");
  const std::string& path = args[0];
  ARV_TRY(Platform p, ParsePlatform(platformText));
  loglane::Logger log = loglane::New("op", "assets:create", "platform", platformText);

  // The key is loaded before any request, so a bad key fails without network traffic.
  ARV_TRY(PrivateKey key, signingKey(keyPath, envKey));

  auto c = newAPIClient(v["token"]);
  puts("----> Looking for an existing release with version {}...", release);
  auto rel = existingRelease(*c, app, release);
  if (!rel) {
    puts(", errored\n");
    return base::Fail(rel.error());
  }
  puts(", done\n");
  // The lookup succeeding with an empty SID means no release has that version, distinct from a
  // failed request.
  if (rel->SID.empty()) return base::Fail(fmt::format("No release with version {} found\n", release));

  auto found = findOutputFile(path);
  log.Debug("stat asset file", "path", path, "err", errOf(found));
  ARV_CHECK(found);
  auto bin = readBinary(path);
  log.Debug("read asset file", "path", path, "err", errOf(bin));
  ARV_CHECK(bin);

  puts("----> Computing checksum...");
  // The digest of the file bytes drives three things: the upload checksum, the storage request and
  // the asset record.
  Digest digest = computeChecksum(bin->view());
  std::string hex = base::Hex(digest);
  log.Debug("compute checksum", "hex", hex);
  puts(", done\n");

  // The signature covers the digest, not the raw file; its hex form goes into the asset request.
  ARV_TRY(std::string sig, step("Signing binary...", [&] {
            auto s = signDigest(key, digest);
            log.Debug("sign", "err", errOf(s));
            if (s) log.Debug("signature", "hex", base::Hex(*s));
            return s;
          }));

  api::CreateUpload ureq;
  ureq.Checksum = hex;
  // Asks for the upload slot without a step line; its URL and Path feed the two steps below.
  ARV_TRY(api::Upload up, c->CreateUpload(ureq));
  // A request that cannot be built fails before its step line.
  ARV_TRY(net::Request put, storageRequest(up.URL, std::move(*bin), hex));
  ARV_CHECK(step("Uploading to Arvolen...", [&] { return sendToStorage(put, "upload to destination failed"); }));

  api::CreateAsset req;
  req.OS = p.OS;
  req.Arch = p.Arch;
  req.GoARM = p.GoARM;
  req.Checksum = hex;
  req.Signature = base::Hex(sig);
  req.ReleaseSID = rel->SID;
  // The asset is recorded as the raw file, never as an archive.
  req.ArchiveFormat = dov::ArchiveFormat_raw;
  req.UploadPath = up.Path;
  ARV_CHECK(step("Creating asset...", [&] { return c->CreateAsset(req); }));
  return {};
}

}  // namespace tool
