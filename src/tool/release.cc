/*
 * Drives the release command through the APIClient interface: find a draft release of the version,
 * check the channel, build, create the release only after the builds succeed, drop builds whose
 * raw asset already matches, upload the rest on the worker pool and, unless drafting, publish.
 * Each step prints a "---->" line closed with ", done" or ", errored" before its error is
 * returned. Uploads go to storage addresses the service hands out, sent with a separate plain HTTP
 * client, and addresses in messages lose their query.
 */
#include "tool/release.h"

#include <fmt/core.h>

#include <algorithm>
#include <memory>

#include "base/format.h"
#include "lib/dov/types.h"
#include "loglane/log.h"
#include "net/http.h"
#include "platform/platform.h"
#include "tool/pool.h"
#include "tool/printer.h"
#include "tool/settings.h"

namespace tool {
namespace {

// Filled at run time with the version and the state's name, hence fmt::runtime where it is used.
constexpr std::string_view kExistingReleaseNotDraft =
    "Existing release for version {} is not editable because it's {}. Please pick an unused version string.";

// The archive format is not compared, so in reconcileBuilds an outdated platform loses assets of
// every format.
bool samePlatform(const api::Asset& a, const Platform& p) {
  return a.OS == p.OS && a.Arch == p.Arch && a.GoARM == p.GoARM;
}

// A state missing from the name table is shown as its number.
std::string releaseStateName(int32_t state) {
  auto it = dov::ReleaseState_name.find(state);
  return it == dov::ReleaseState_name.end() ? std::to_string(state) : it->second;
}

// The service's API client behind the release road's interface.
class ServiceClient : public APIClient {
 public:
  // Each method passes the request to the wrapped client and returns its result unchanged.
  explicit ServiceClient(api::Client c) : c_(std::move(c)) {}
  base::Result<api::Asset> CreateAsset(const api::CreateAsset& r) const override { return c_.CreateAsset(r); }
  base::Result<api::Build> CreateBuild(const api::CreateBuild& r) const override { return c_.CreateBuild(r); }
  base::Result<api::Publishing> CreatePublishing(const api::CreatePublishing& r) const override {
    return c_.CreatePublishing(r);
  }
  base::Result<api::Release> CreateRelease(const api::CreateRelease& r) const override { return c_.CreateRelease(r); }
  base::Result<api::Upload> CreateUpload(const api::CreateUpload& r) const override { return c_.CreateUpload(r); }
  base::Status DeleteAsset(const std::string& id) const override { return c_.DeleteAsset(id); }
  base::Result<std::vector<api::Asset>> GetAssetsByRelease(const std::string& id) const override {
    return c_.GetAssetsByRelease(id);
  }
  base::Result<api::Channel> GetChannelByName(const std::string& app, const std::string& name) const override {
    return c_.GetChannelByName(app, name);
  }
  base::Result<api::Release> GetReleaseByVersion(const std::string& app, const std::string& v) const override {
    return c_.GetReleaseByVersion(app, v);
  }

 private:
  api::Client c_;
};

}  // namespace

std::shared_ptr<APIClient> newAPIClient(const std::string& token) {
  api::Client c;
  c.BaseURL = apiBaseURL;
  c.Token = token;
  return std::make_shared<ServiceClient>(std::move(c));
}

// Keeps the text before the first ? or #; with neither, npos keeps all of it. Example: "s/a?x=1#f"
// becomes "s/a".
std::string redactURL(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

base::Status release(const Flags& flags) {
  ARV_TRY(Options opts, parseReleaseOpts(flags));
  return releaseOpts(opts);
}

base::Status releaseOpts(const Options& o) {
  const APIClient& c = *o.Arvolen;

  puts("----> Looking for an existing release with version {}...", o.Version);
  auto rel = existingRelease(c, o.AppID, o.Version);
  // A missing release is not an error here: it arrives as an empty Release.
  if (!rel) {
    puts(", errored\n");
    return base::Fail(rel.error());
  }
  puts(", done\n");
  if (!rel->SID.empty()) {
    puts("      Found existing release for version {}\n", rel->Version);
  } else {
    puts("      No release with version {} found\n", o.Version);
  }

  puts("----> Checking for channel {}...", o.Channel);
  auto channel = c.GetChannelByName(o.AppID, o.Channel);
  if (!channel) {
    puts("      , errored\n");
    return base::Fail(channel.error());
  }
  puts(", done\n");

  // Builds run before the release is created, so a failed build returns without leaving a new
  // empty release on the service.
  std::vector<Build> builds;
  if (!o.Platforms.empty()) {
    loglane::Debug("buildAssets", "ps", o.Platforms);
    puts("----> Building for each target platform in parallel\n");
    ARV_TRY(builds, o.BuildAssets(o.Platforms, o.GoBuildArgs, o.SigningKey, o.GoTool));
  }

  // An empty SID means nothing was found; rel is replaced so later steps use the created release's
  // SID.
  if (rel->SID.empty()) {
    ARV_TRY(rel, createReleaseStep(c, o.AppID, o.Version));
  }

  if (!o.Platforms.empty()) {
    ARV_TRY(auto fresh, reconcileBuilds(c, *rel, std::move(builds)));
    puts("----> Uploading assets...\n");
    ARV_CHECK(uploadAssets(c, rel->SID, std::move(fresh)));
  }

  // A draft stops after uploading: nothing is published and no closing message is printed.
  if (o.Draft) return {};

  puts("----> Publishing release...");
  api::CreateBuild req;
  req.ReleaseSID = rel->SID;
  req.PublishChannel = o.Channel;
  if (auto b = c.CreateBuild(req); !b) {
    puts(", errored\n");
    return base::Fail(b.error());
  }
  puts(", done\n");

  wrap(
      "\nRelease version {} uploaded. It will be published to the {} channel after package builds complete. "
      "Your downloads will be available at:\n\n\t{}\n\n",
      base::Quote(rel->Version), base::Quote(o.Channel), channel->DownloadPageURL);
  return {};
}

// A not-found answer becomes an empty Release, whose empty SID tells releaseOpts to create one;
// any state but draft fails with that state named.
base::Result<api::Release> existingRelease(const APIClient& c, const std::string& appID, const std::string& version) {
  auto rel = c.GetReleaseByVersion(appID, version);
  if (!rel) {
    if (api::IsNotFound(rel.error())) return api::Release{};
    return base::Fail(rel.error());
  }
  if (rel->State != dov::ReleaseState_draft) {
    return base::Fail(fmt::format(fmt::runtime(kExistingReleaseNotDraft), version, releaseStateName(rel->State)));
  }
  return rel;
}

base::Result<api::Release> createRelease(const APIClient& c, const std::string& appID, const std::string& version) {
  api::CreateRelease req;
  req.Title = "Release " + version;
  req.AppSID = appID;
  req.Version = version;
  return c.CreateRelease(req);
}

base::Result<api::Release> createReleaseStep(const APIClient& c, const std::string& appID, const std::string& version) {
  puts("----> Creating a release...");
  auto rel = createRelease(c, appID, version);
  if (!rel) {
    puts(", errored\n");
    return base::Fail(rel.error());
  }
  puts(", version {}\n", rel->Version);
  return rel;
}

// The pointer is into assets and lives only as long as that vector; only raw archives match.
const api::Asset* assetForPlatform(const Platform& p, const std::vector<api::Asset>& assets) {
  for (const auto& a : assets) {
    if (a.ArchiveFormat == dov::ArchiveFormat_raw && samePlatform(a, p)) return &a;
  }
  return nullptr;
}

base::Result<std::vector<Build>> reconcileBuilds(const APIClient& c, const api::Release& rel,
                                                 std::vector<Build> builds) {
  // With no assets nothing can match, so every build is uploaded.
  ARV_TRY(std::vector<api::Asset> assets, c.GetAssetsByRelease(rel.SID));
  if (assets.empty()) return builds;

  std::vector<Build> keep;
  std::vector<Platform> outdated;
  // Example: the release holds a raw linux asset with the build's checksum and a darwin asset with
  // another; linux is dropped, darwin is kept and its assets deleted. A build with no raw asset is
  // kept and nothing is deleted.
  for (auto& b : builds) {
    const api::Asset* a = assetForPlatform(b.Platform, assets);
    if (a && a->Checksum == base::Hex(b.Checksum)) continue;  // already there
    // A platform named twice is outdated once: its assets are deleted once.
    if (a && std::find(outdated.begin(), outdated.end(), b.Platform) == outdated.end()) outdated.push_back(b.Platform);
    keep.push_back(std::move(b));
  }
  // The first failed deletion returns at once; assets deleted before it stay deleted.
  for (const auto& p : outdated) {
    for (const auto& a : assets) {
      if (samePlatform(a, p)) ARV_CHECK(c.DeleteAsset(a.SID));
    }
  }
  return keep;
}

base::Status uploadAssets(const APIClient& c, const std::string& releaseID, std::vector<Build> builds) {
  // One worker per available processor, capped by the number of builds. A failure sets the flag so
  // no further build is taken; uploads already running finish and their results still arrive.
  AbortFlag abort{0};
  auto results = runPool<Build, base::Status>(std::move(builds), platform::AvailableProcessors(), abort,
                                              [&](Build&& b) -> base::Status {
                                                puts("      Uploading binary for {}\n", b.Platform.String());
                                                // The platform is copied before b is moved into
                                                // upload, so the failure log can still name it.
                                                Platform p = b.Platform;
                                                auto st = upload(c, std::move(b), releaseID);
                                                if (!st) {
                                                  loglane::Debug("upload failed, marking abort", "platform", p);
                                                  abort.store(1);
                                                }
                                                return st;
                                              });
  // Results are in completion order, so the error returned is the first failure to finish, not
  // that of the earliest build.
  for (auto& r : results) {
    if (!r) return r;
  }
  return {};
}

// The order matters: the service first gives an upload slot for the checksum, the binary then goes
// to its storage address, and only after that is the asset recorded with the slot's path, so a
// failed step leaves no asset record.
base::Status upload(const APIClient& c, Build&& b, const std::string& releaseID) {
  std::string hex = base::Hex(b.Checksum);
  api::CreateUpload ureq;
  ureq.Checksum = hex;
  ARV_TRY(api::Upload up, c.CreateUpload(ureq));
  ARV_TRY(net::Request put, storageRequest(up.URL, std::move(b.Bin), hex));
  ARV_CHECK(sendToStorage(put, "Upload to destination failed"));

  api::CreateAsset req;
  req.OS = b.Platform.OS;
  req.Arch = b.Platform.Arch;
  req.GoARM = b.Platform.GoARM;
  req.Checksum = hex;
  req.Signature = base::Hex(b.Signature);
  req.Compiler = std::move(b.Compiler);
  req.ReleaseSID = releaseID;
  req.ArchiveFormat = dov::ArchiveFormat_raw;
  req.UploadPath = up.Path;
  ARV_CHECK(c.CreateAsset(req));
  return {};
}

base::Result<net::Request> storageRequest(const std::string& url, platform::LargeBuffer body,
                                          const std::string& hexChecksum) {
  // The address is checked before any bytes are sent; the error shows it without its query.
  if (!net::ParseURL(url)) {
    return base::Fail(fmt::format("parse {}: invalid upload address", base::Quote(redactURL(url))));
  }
  net::Request req;
  req.method = "PUT";
  req.url = url;
  req.headers.Set("Content-Type", "application/octet-stream");
  req.headers.Set("X-Amz-Content-Sha256", hexChecksum);
  // The body holds shared ownership of the buffer, so the view it sends stays valid as long as the
  // request.
  auto bytes = std::make_shared<const platform::LargeBuffer>(std::move(body));
  req.body = net::Body(bytes, bytes->view());
  return req;
}

base::Status sendToStorage(const net::Request& req, std::string_view failurePrefix) {
  // A plain client: no service credential, no time-out, and redirects are not followed.
  static const net::Client plain;
  const std::string& url = req.url;
  std::string shown = redactURL(url);
  auto resp = plain.Do(req);
  if (!resp) {
    // The transport's error as it comes, except that the address in its text must not show the
    // query, which carries the storage's credential.
    const base::Error& err = resp.error();
    std::string why = err.message();
    // Replaces every occurrence; the search resumes after the inserted text.
    auto cut = [&why](const std::string& from, const std::string& to) {
      for (size_t at = 0; (at = why.find(from, at)) != std::string::npos; at += to.size())
        why.replace(at, from.size(), to);
    };
    // Without a query or fragment the address equals its shown form and nothing is cut. The quoted
    // form goes first, since the text may carry the address quoted or bare.
    if (url != shown) {
      cut(base::Quote(url), base::Quote(shown));
      cut(url, shown);
    }
    // When nothing was cut the original error object is returned; otherwise a new error made from
    // the edited text.
    if (why == err.message()) return base::Fail(err);
    return base::Fail(why);
  }
  // Anything outside 200 to 299 fails, e.g. 403 gives "Upload to destination failed: 403 " and the
  // shown address; a 3xx fails too, as redirects are not followed.
  if (resp->status_code < 200 || resp->status_code >= 300) {
    return base::Fail(fmt::format("{}: {} {}", failurePrefix, resp->status_code, shown));
  }
  return {};
}

}  // namespace tool
