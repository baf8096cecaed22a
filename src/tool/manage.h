// The single steps of a release: create a draft, add one asset, finalize or publish.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "tool/options.h"

namespace tool {

// The parsed options of `publish`.
struct PublishOptions {
  std::shared_ptr<APIClient> Arvolen;
  std::string App;
  std::string Release;  // a release ID ("rel_...") or a version
  std::string Channel;
};

base::Result<PublishOptions> parsePublishOpts(const Flags& flags);
base::Status publishOpts(const PublishOptions& opts);

base::Status publish(const Flags& flags);
base::Status releasesCreate(const Flags& flags);
base::Status releasesFinalize(const Flags& flags);
base::Status assetsCreate(const Flags& flags);

// A value of at least four bytes beginning "rel_" names a release by its ID.
bool isReleaseID(std::string_view v);

}  // namespace tool
