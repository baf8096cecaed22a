// The JSON records of the update-check endpoint.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/instant.h"

namespace proto {

// The kind of a download; "bsdiff" names a BSDIFF40 patch against the current executable.
using PatchKind = std::string;
inline constexpr std::string_view PatchBSDIFF = "bsdiff";

// The body of a check. Every field is always written, in this order.
struct Request {
  std::string AppID;           // "app_id"
  std::string Channel;         // "channel"
  std::string OS;              // "os"
  std::string Arch;            // "arch"
  std::string GoARM;           // "goarm"
  std::string TargetVersion;   // "target_version"
  std::string CurrentVersion;  // "current_version"
  std::string CurrentSHA256;   // "current_sha256"

  // Compact JSON with the keys in field order, strings escaped as the service's encoder does.
  std::string ToJSON() const;
};

// A point in time read from RFC 3339 text, shown in the zone the text was written in; all zero
// when the reply had none.
using Time = base::Instant;

// "2006-01-02T15:04:05Z", "2006-01-02T15:04:05.5+02:00".
base::Result<Time> ParseRFC3339(std::string_view text);

struct Release {
  std::string Title;        // "title"
  std::string Version;      // "version"
  std::string Description;  // "description"
  Time CreateDate;          // "create_date"
};

struct Response {
  bool Available = false;   // "available"
  std::string DownloadURL;  // "download_url"
  std::string Checksum;     // "checksum", hexadecimal
  std::string Signature;    // "signature", hexadecimal
  PatchKind Patch;          // "patch_type"
  proto::Release Release;   // "release"
};

// Decodes the first JSON value of body; anything after it is left unread. Unknown keys are
// ignored, missing or null ones leave the field empty, a value of the wrong kind is an error.
base::Result<Response> DecodeResponse(std::string_view body);

}  // namespace proto
