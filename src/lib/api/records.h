// The JSON records of the service's HTTP API. They share names, not layouts, with the records of
// the data model (dov). Each record lists its fields with their JSON tags once, in Fields()
// (lib/jsonschema/fields.h): the JSON writing (json.h) and the start-up schemas (schemas.h) use
// that list. Plain values: any thread may read a record that no thread changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/api/isotime.h"
#include "lib/dov/model.pb.h"
#include "lib/jsonschema/fields.h"

namespace api {

using CompilerInfo = std::map<std::string, std::string>;

// Requests: every field is written, in this order.

struct CreateRelease {
  // The order of the Field entries in Fields() sets the key order on the wire, so reordering them
  // changes every request body.
  std::string Title;
  std::string Desc;
  std::string AppSID;
  std::string Version;

  // The same list drives writing, reading and the schemas, so a field missing from it is neither
  // sent nor read.
  static constexpr auto Fields() {
    using R = CreateRelease;
    using jsonschema::Field;
    return jsonschema::Record("CreateRelease", Field("Title", &R::Title, "title"),
                              Field("Desc", &R::Desc, "description"), Field("AppSID", &R::AppSID, "app_id"),
                              Field("Version", &R::Version, "version"));
  }
};

struct CreatePublishing {
  std::string ChannelName;
  std::string ReleaseSID;

  static constexpr auto Fields() {
    using R = CreatePublishing;
    using jsonschema::Field;
    return jsonschema::Record("CreatePublishing", Field("ChannelName", &R::ChannelName, "channel"),
                              Field("ReleaseSID", &R::ReleaseSID, "release"));
  }
};

struct CreateUpload {
  std::string Checksum;  // lower-case hexadecimal SHA-256 of the file

  static constexpr auto Fields() {
    return jsonschema::Record("CreateUpload", jsonschema::Field("Checksum", &CreateUpload::Checksum, "checksum"));
  }
};

struct CreateBuild {
  std::string ReleaseSID;
  std::string PublishChannel;

  static constexpr auto Fields() {
    using R = CreateBuild;
    using jsonschema::Field;
    return jsonschema::Record("CreateBuild", Field("ReleaseSID", &R::ReleaseSID, "release_sid"),
                              Field("PublishChannel", &R::PublishChannel, "publish_channel"));
  }
};

struct CreateAsset {
  // The Udef defaults are written like any other name, because request fields have no omitempty.
  dov::OS OS = dov::OS_OSUdef;
  dov::Arch Arch = dov::Arch_ArchUdef;
  dov::GoARM GoARM = dov::GoARM_GoARMUdef;
  std::string Checksum;
  std::string Signature;
  // An engaged but empty map writes {} instead of null.
  std::optional<CompilerInfo> Compiler;  // null when unset
  std::string ReleaseSID;
  dov::ArchiveFormat ArchiveFormat = dov::ArchiveFormat_ArchiveFormatUdef;
  std::string UploadPath;

  static constexpr auto Fields() {
    using R = CreateAsset;
    using jsonschema::Field;
    // These enumeration tags carry ",string" while Asset's do not; the tests show both forms
    // writing the enumeration's name.
    return jsonschema::Record("CreateAsset", Field("OS", &R::OS, "os,string"), Field("Arch", &R::Arch, "arch,string"),
                              Field("GoARM", &R::GoARM, "goarm,string"), Field("Checksum", &R::Checksum, "checksum"),
                              Field("Signature", &R::Signature, "signature"),
                              Field("Compiler", &R::Compiler, "compiler"),
                              Field("ReleaseSID", &R::ReleaseSID, "release_id"),
                              Field("ArchiveFormat", &R::ArchiveFormat, "archive_format,string"),
                              Field("UploadPath", &R::UploadPath, "upload_path"));
  }
};

// Responses: a key missing from the body leaves the field empty; unknown keys are ignored. The
// fields tagged omitempty are left out when empty if the record is written.

struct App {
  std::string Name;
  std::string Slug;
  std::string SID;
  ISOTime Created;

  static constexpr auto Fields() {
    using R = App;
    using jsonschema::Field;
    // SID alone lacks omitempty, so "id" is written even when empty, while the other three drop
    // out when empty.
    return jsonschema::Record("App", Field("Name", &R::Name, "name,omitempty"),
                              Field("Slug", &R::Slug, "slug,omitempty"), Field("SID", &R::SID, "id"),
                              Field("Created", &R::Created, "created,omitempty"));
  }
};

struct Release {
  std::string SID;
  std::string Title;
  std::string Desc;
  std::string Version;
  // With omitempty, a draft release writes no "state" key, and reading a body without one leaves
  // draft in place, so the round trip holds.
  dov::ReleaseState State = dov::ReleaseState_draft;
  // Written under "application"; a JSON value that is not an object fails the whole read with
  // "App: want a JSON object".
  api::App App;
  ISOTime Created;

  static constexpr auto Fields() {
    using R = Release;
    using jsonschema::Field;
    return jsonschema::Record(
        "Release", Field("SID", &R::SID, "id"), Field("Title", &R::Title, "title,omitempty"),
        Field("Desc", &R::Desc, "description,omitempty"), Field("Version", &R::Version, "version,omitempty"),
        Field("State", &R::State, "state,omitempty"), Field("App", &R::App, "application,omitempty"),
        Field("Created", &R::Created, "created,omitempty"));
  }
};

struct Asset {
  // No Asset field is tagged omitempty, so writing an Asset always emits every key, zero size and
  // Udef names included.
  std::string SID;
  dov::OS OS = dov::OS_OSUdef;
  dov::Arch Arch = dov::Arch_ArchUdef;
  dov::GoARM GoARM = dov::GoARM_GoARMUdef;
  std::string Checksum;
  std::string Signature;
  std::string DownloadURL;
  dov::ArchiveFormat ArchiveFormat = dov::ArchiveFormat_ArchiveFormatUdef;
  // Values must be JSON strings; {"a":1} or a bare string fails the read.
  CompilerInfo Compiler;
  api::Release Release;
  // Read as an exact 64-bit integer; 1.5, "1", or a value above the int64 maximum fails the read.
  int64_t Size = 0;
  ISOTime Created;

  static constexpr auto Fields() {
    using R = Asset;
    using jsonschema::Field;
    return jsonschema::Record(
        "Asset", Field("SID", &R::SID, "id"), Field("OS", &R::OS, "os"), Field("Arch", &R::Arch, "arch"),
        Field("GoARM", &R::GoARM, "goarm"), Field("Checksum", &R::Checksum, "checksum"),
        Field("Signature", &R::Signature, "signature"), Field("DownloadURL", &R::DownloadURL, "download_url"),
        Field("ArchiveFormat", &R::ArchiveFormat, "archive_format"), Field("Compiler", &R::Compiler, "compiler"),
        Field("Release", &R::Release, "release"), Field("Size", &R::Size, "size"),
        Field("Created", &R::Created, "created"));
  }
};

struct Build {
  std::string SID;
  api::Release Release;
  ISOTime Created;
  // Tagged omitempty, so an absent time is not written and reads back as absent.
  std::optional<ISOTime> Started;   // absent when null or missing
  std::optional<ISOTime> Finished;  // absent when null or missing

  static constexpr auto Fields() {
    using R = Build;
    using jsonschema::Field;
    // The nested Release is read with its own field list, so its "state" and "created" are checked
    // as strictly as at the top level.
    return jsonschema::Record("Build", Field("SID", &R::SID, "id"), Field("Release", &R::Release, "release,omitempty"),
                              Field("Created", &R::Created, "created,omitempty"),
                              Field("Started", &R::Started, "started,omitempty"),
                              Field("Finished", &R::Finished, "finished,omitempty"));
  }
};

struct Channel {
  std::string SID;
  std::string Name;
  std::string DownloadPageURL;

  static constexpr auto Fields() {
    using R = Channel;
    using jsonschema::Field;
    // DownloadPageURL has no omitempty and is written even when empty.
    return jsonschema::Record("Channel", Field("SID", &R::SID, "id"), Field("Name", &R::Name, "name,omitempty"),
                              Field("DownloadPageURL", &R::DownloadPageURL, "download_page_url"));
  }
};

struct Publishing {
  std::string SID;
  ISOTime Created;
  // Channel and Release are nested whole; the publishing test reads only their id and name keys.
  api::Channel Channel;
  api::Release Release;

  static constexpr auto Fields() {
    using R = Publishing;
    using jsonschema::Field;
    return jsonschema::Record(
        "Publishing", Field("SID", &R::SID, "id"), Field("Created", &R::Created, "created,omitempty"),
        Field("Channel", &R::Channel, "channel,omitempty"), Field("Release", &R::Release, "release,omitempty"));
  }
};

struct Upload {
  std::string URL;   // where the file is to be sent
  std::string Path;  // handed back later as "upload_path"

  static constexpr auto Fields() {
    using R = Upload;
    using jsonschema::Field;
    // Both fields drop out when empty, so writing an empty Upload gives {}.
    return jsonschema::Record("Upload", Field("URL", &R::URL, "url,omitempty"),
                              Field("Path", &R::Path, "path,omitempty"));
  }
};

// Records that only the start-up schemas use (schemas.h).

struct CreateApp {
  std::string Name;
  std::string Slug;

  static constexpr auto Fields() {
    using R = CreateApp;
    using jsonschema::Field;
    // No omitempty, so both keys are always written.
    return jsonschema::Record("CreateApp", Field("Name", &R::Name, "name"), Field("Slug", &R::Slug, "slug"));
  }
};

struct CompatRequest {
  // Goes out under the key "version", the same JSON name that CreateRelease uses for its text
  // Version, but here it holds an integer.
  int64_t ProtoVersion = 0;
  std::string AppID;
  std::string AppVersion;
  // A map of strings keyed by tag name; in std::map order its keys are written sorted.
  std::map<std::string, std::string> Tags;

  static constexpr auto Fields() {
    using R = CompatRequest;
    using jsonschema::Field;
    return jsonschema::Record("CompatRequest", Field("ProtoVersion", &R::ProtoVersion, "version"),
                              Field("AppID", &R::AppID, "app_id"), Field("AppVersion", &R::AppVersion, "app_version"),
                              Field("Tags", &R::Tags, "tags"));
  }
};

// One entry of the compatibility table: untagged, so keyed by the field names.
struct compatAsset {
  std::string Checksum;   // 64 lower-case hexadecimal characters
  std::string Signature;  // 512 lower-case hexadecimal characters

  static constexpr auto Fields() {
    using R = compatAsset;
    using jsonschema::Field;
    return jsonschema::Record("compatAsset", Field("Checksum", &R::Checksum), Field("Signature", &R::Signature));
  }
};

}  // namespace api
