// The JSON records of the service's HTTP API. They share names, not layouts, with the records of
// the data model (dov).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/api/isotime.h"
#include "lib/dov/model.pb.h"

namespace api {

using CompilerInfo = std::map<std::string, std::string>;

// Requests: every field is written, in this order.

struct CreateRelease {
  std::string Title;    // "title"
  std::string Desc;     // "description"
  std::string AppSID;   // "app_id"
  std::string Version;  // "version"
};

struct CreatePublishing {
  std::string ChannelName;  // "channel"
  std::string ReleaseSID;   // "release"
};

struct CreateUpload {
  std::string Checksum;  // "checksum": lower-case hexadecimal SHA-256 of the file
};

struct CreateBuild {
  std::string ReleaseSID;      // "release_sid"
  std::string PublishChannel;  // "publish_channel"
};

struct CreateAsset {
  dov::OS OS = dov::OS_OSUdef;                                            // "os"
  dov::Arch Arch = dov::Arch_ArchUdef;                                    // "arch"
  dov::GoARM GoARM = dov::GoARM_GoARMUdef;                                // "goarm"
  std::string Checksum;                                                   // "checksum"
  std::string Signature;                                                  // "signature"
  std::optional<CompilerInfo> Compiler;                                   // "compiler"; null when unset
  std::string ReleaseSID;                                                 // "release_id"
  dov::ArchiveFormat ArchiveFormat = dov::ArchiveFormat_ArchiveFormatUdef;  // "archive_format"
  std::string UploadPath;                                                 // "upload_path"
};

// Responses: a key missing from the body leaves the field empty; unknown keys are ignored.

struct App {
  std::string Name;  // "name"
  std::string Slug;  // "slug"
  std::string SID;   // "id"
  ISOTime Created;   // "created"
};

struct Release {
  std::string SID;                                   // "id"
  std::string Title;                                 // "title"
  std::string Desc;                                  // "description"
  std::string Version;                               // "version"
  dov::ReleaseState State = dov::ReleaseState_draft;  // "state"
  api::App App;                                      // "application"
  ISOTime Created;                                   // "created"
};

struct Asset {
  std::string SID;                                                        // "id"
  dov::OS OS = dov::OS_OSUdef;                                            // "os"
  dov::Arch Arch = dov::Arch_ArchUdef;                                    // "arch"
  dov::GoARM GoARM = dov::GoARM_GoARMUdef;                                // "goarm"
  std::string Checksum;                                                   // "checksum"
  std::string Signature;                                                  // "signature"
  std::string DownloadURL;                                                // "download_url"
  dov::ArchiveFormat ArchiveFormat = dov::ArchiveFormat_ArchiveFormatUdef;  // "archive_format"
  CompilerInfo Compiler;                                                  // "compiler"
  api::Release Release;                                                   // "release"
  int64_t Size = 0;                                                       // "size"
  ISOTime Created;                                                        // "created"
};

struct Build {
  std::string SID;                 // "id"
  api::Release Release;            // "release"
  ISOTime Created;                 // "created"
  std::optional<ISOTime> Started;  // "started": absent when null or missing
  std::optional<ISOTime> Finished;  // "finished": absent when null or missing
};

struct Channel {
  std::string SID;              // "id"
  std::string Name;             // "name"
  std::string DownloadPageURL;  // "download_page_url"
};

struct Publishing {
  std::string SID;          // "id"
  ISOTime Created;          // "created"
  api::Channel Channel;     // "channel"
  api::Release Release;     // "release"
};

struct Upload {
  std::string URL;   // "url": where the file is to be sent
  std::string Path;  // "path": handed back later as "upload_path"
};

}  // namespace api
