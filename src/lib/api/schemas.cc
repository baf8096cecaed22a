#include "lib/api/schemas.h"

#include <cstdint>
#include <string_view>

#include "base/format.h"

namespace api {
namespace {

struct Values {
  jsonschema::Schema createApp, createAsset, createBuild, compat, createPublishing, createRelease, createUpload;
  std::map<std::string, compatAsset> compatTable;
};

// The table's checksums (32 bytes) and signatures (256 bytes) are fixed stand-ins of our own: the
// SplitMix64 stream seeded with the 64-bit FNV-1a hash of the platform key gives 288 bytes, eight
// a step in little-endian order; the first 32 are the checksum, the other 256 the signature.
compatAsset CompatEntry(std::string_view key) {
  uint64_t state = 0xcbf29ce484222325;
  for (unsigned char c : key) state = (state ^ c) * 0x100000001b3;
  std::string bytes;
  bytes.reserve(288);
  while (bytes.size() < 288) {
    uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    z ^= z >> 31;
    for (int i = 0; i < 8; i++) bytes.push_back(static_cast<char>(z >> (8 * i)));
  }
  std::string hex = base::Hex(bytes);
  return {hex.substr(0, 64), hex.substr(64)};
}

Values Build() {
  Values v;
  v.createApp = jsonschema::New(CreateApp{});
  v.createAsset = jsonschema::New(CreateAsset{});
  v.createBuild = jsonschema::New(CreateBuild{});
  v.compat = jsonschema::New(CompatRequest{});
  for (std::string_view key : {"linux_arm", "freebsd_386", "darwin_386", "windows_386", "linux_386", "freebsd_amd64",
                               "darwin_amd64", "windows_amd64", "linux_amd64"}) {
    v.compatTable.emplace(key, CompatEntry(key));
  }
  v.createPublishing = jsonschema::New(CreatePublishing{});
  v.createRelease = jsonschema::New(CreateRelease{});
  v.createUpload = jsonschema::New(CreateUpload{});
  v.compat.AdditionalProperties = true;
  return v;
}

// Made by the first call, which Init makes.
const Values& Get() {
  static const Values v = Build();
  return v;
}

}  // namespace

base::Status Init() {
  Get();
  return {};
}

const jsonschema::Schema& createAppSchema() { return Get().createApp; }
const jsonschema::Schema& createAssetSchema() { return Get().createAsset; }
const jsonschema::Schema& createBuildSchema() { return Get().createBuild; }
const jsonschema::Schema& compatSchema() { return Get().compat; }
const jsonschema::Schema& createPublishingSchema() { return Get().createPublishing; }
const jsonschema::Schema& createReleaseSchema() { return Get().createRelease; }
const jsonschema::Schema& createUploadSchema() { return Get().createUpload; }
const std::map<std::string, compatAsset>& compatTable() { return Get().compatTable; }

}  // namespace api
