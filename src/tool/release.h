// The `release` command's road once its options are parsed: find or create the release, check
// the channel, build, skip unchanged binaries, upload the rest in parallel and publish.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "lib/api/client.h"
#include "tool/build.h"
#include "tool/options.h"

namespace tool {

// The operations of the service API that the release road uses; api::Client in the program, a
// double in tests. Every operation may be called from several threads at once.
class APIClient {
 public:
  virtual ~APIClient() = default;
  virtual base::Result<api::Asset> CreateAsset(const api::CreateAsset& req) const = 0;
  virtual base::Result<api::Build> CreateBuild(const api::CreateBuild& req) const = 0;
  virtual base::Result<api::Publishing> CreatePublishing(const api::CreatePublishing& req) const = 0;
  virtual base::Result<api::Release> CreateRelease(const api::CreateRelease& req) const = 0;
  virtual base::Result<api::Upload> CreateUpload(const api::CreateUpload& req) const = 0;
  virtual base::Status DeleteAsset(const std::string& assetID) const = 0;
  virtual base::Result<std::vector<api::Asset>> GetAssetsByRelease(const std::string& releaseID) const = 0;
  virtual base::Result<api::Channel> GetChannelByName(const std::string& appID, const std::string& name) const = 0;
  virtual base::Result<api::Release> GetReleaseByVersion(const std::string& appID,
                                                         const std::string& version) const = 0;
};

// The storage address without its query, which carries a credential: the form shown in messages
// and log records.
std::string redactURL(std::string_view url);

// `release`: parseReleaseOpts, then releaseOpts.
base::Status release(const Flags& flags);
base::Status releaseOpts(const Options& opts);

// The draft release of that version, or an empty Release (empty SID) when none exists.
base::Result<api::Release> existingRelease(const APIClient& c, const std::string& appID, const std::string& version);
base::Result<api::Release> createRelease(const APIClient& c, const std::string& appID, const std::string& version);

// The step "Creating a release..." with its closing mark.
base::Result<api::Release> createReleaseStep(const APIClient& c, const std::string& appID, const std::string& version);

// The builds still to upload: drops those whose raw asset has the same checksum, and deletes every
// asset of a platform whose raw asset changed.
base::Result<std::vector<Build>> reconcileBuilds(const APIClient& c, const api::Release& rel,
                                                 std::vector<Build> builds);

// The first raw asset of the platform.
const api::Asset* assetForPlatform(const Platform& p, const std::vector<api::Asset>& assets);

// Uploads the builds on a pool of workers; the first failure to arrive is returned.
base::Status uploadAssets(const APIClient& c, const std::string& releaseID, std::vector<Build> builds);

// Sends one binary to the storage address the service hands out and records it as an asset. The
// binary is moved into the request.
base::Status upload(const APIClient& c, Build&& b, const std::string& releaseID);

// The HTTP PUT of `body` to a storage address; an address that does not parse is an error. The
// bytes are sent from the buffer itself and freed with the request.
base::Result<net::Request> storageRequest(const std::string& url, platform::LargeBuffer body,
                                          const std::string& hexChecksum);

// Sends it with a plain client. A transport error is returned as it comes (with the address's
// query cut from its text); anything but a 2xx answer fails with
// "<failurePrefix>: <code> <address without query>". Redirects are not followed.
base::Status sendToStorage(const net::Request& req, std::string_view failurePrefix);

}  // namespace tool
