// `update`: replaces the running tool with the newest release of the tool itself on a channel.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tool {

// What this build checks its own updates with (build settings).
struct UpdateSettings {
  std::string checkURL;
  std::string appID;      // toolUpdateAppID
  std::string publicKey;  // PEM of the key that signs the tool's releases
};

const UpdateSettings& builtInUpdateSettings();

// Checks, downloads and applies the update; the result line ("No update available, ..." or
// "Updated to new version: ...!") goes straight to `out`, past the console printer.
base::Status update(std::string_view channel);
base::Status update(std::string_view channel, const UpdateSettings& settings, std::FILE* out = stdout);

}  // namespace tool
