/*
 * Checks the values api::Init builds and one schema built locally. The first test writes each of
 * the seven request schemas as compact JSON and compares it with its full expected text. The
 * second shows that ISOTime fields, held plainly, by pointer or as optional, all become plain
 * strings. The third checks the compatibility table's nine keys and the length, alphabet and
 * distinctness of its hex values. Tests that read built values call Init first; since later calls
 * do nothing, test order does not matter.
 */
#include "lib/api/schemas.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "lib/jsonschema/tojson.h"

namespace api {
namespace {

TEST(Schemas, SevenRequestRecords) {
  ASSERT_TRUE(Init());
  const std::string str = R"({"type":["string"]})";
  struct Case {
    const char* name;
    // A reference is enough: each accessor returns a member of the function-local static built
    // once in schemas.cc, so it outlives this array.
    const jsonschema::Schema& schema;
    std::string want;
  } cases[] = {
      {"createApp", createAppSchema(),
       R"({"type":["object"],"properties":{"name":)" + str + R"(,"slug":)" + str +
           R"(},"additionalProperties":false})"},
      {"createAsset", createAssetSchema(),
       R"({"type":["object"],"properties":{"arch":)" + str + R"(,"archive_format":)" + str + R"(,"checksum":)" + str +
           R"(,"compiler":{"type":["object","null"]},"goarm":)" + str + R"(,"os":)" + str + R"(,"release_id":)" + str +
           R"(,"signature":)" + str + R"(,"upload_path":)" + str + R"(},"additionalProperties":false})"},
      {"createBuild", createBuildSchema(),
       R"({"type":["object"],"properties":{"publish_channel":)" + str + R"(,"release_sid":)" + str +
           R"(},"additionalProperties":false})"},
      {"compat", compatSchema(),
       R"({"type":["object"],"properties":{"app_id":)" + str + R"(,"app_version":)" + str +
           R"(,"tags":{"type":["object","null"]},"version":{"type":["integer"]}},"additionalProperties":true})"},
      {"createPublishing", createPublishingSchema(),
       R"({"type":["object"],"properties":{"channel":)" + str + R"(,"release":)" + str +
           R"(},"additionalProperties":false})"},
      {"createRelease", createReleaseSchema(),
       R"({"type":["object"],"properties":{"app_id":)" + str + R"(,"description":)" + str + R"(,"title":)" + str +
           R"(,"version":)" + str + R"(},"additionalProperties":false})"},
      {"createUpload", createUploadSchema(),
       R"({"type":["object"],"properties":{"checksum":)" + str + R"(},"additionalProperties":false})"},
  };
  // The expected texts list properties by name rather than in field order, so createAsset's "os"
  // comes after "goarm".
  for (const auto& c : cases) EXPECT_EQ(jsonschema::CompactJSON(c.schema), c.want) << c.name;
}

TEST(Schemas, ISOTimeIsAString) {
  struct Times {
    ISOTime At;
    const ISOTime* AtPtr = nullptr;
    std::optional<ISOTime> Maybe;
    static constexpr auto Fields() {
      using jsonschema::Field;
      return jsonschema::Record("Times", Field("At", &Times::At, "at"), Field("AtPtr", &Times::AtPtr, "ptr"),
                                Field("Maybe", &Times::Maybe, "maybe"));
    }
  };
  const std::string str = R"({"type":["string"]})";
  // Unlike createAsset's nullable "compiler", neither the pointer nor the optional adds "null" to
  // the type here.
  EXPECT_EQ(jsonschema::CompactJSON(jsonschema::New(Times{})), R"({"type":["object"],"properties":{"at":)" + str +
                                                                   R"(,"maybe":)" + str + R"(,"ptr":)" + str +
                                                                   R"(},"additionalProperties":false})");
}

TEST(Schemas, CompatTableHasNinePlatformsOfHexValues) {
  ASSERT_TRUE(Init());
  const std::set<std::string> keys = {"linux_arm",     "freebsd_386",  "darwin_386",    "windows_386", "linux_386",
                                      "freebsd_amd64", "darwin_amd64", "windows_amd64", "linux_amd64"};
  auto lowerHex = [](const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; };
  std::set<std::string> seen, values;
  for (const auto& [key, entry] : compatTable()) {
    seen.insert(key);
    // Hex doubles each byte count: the 32-byte checksum gives 64 characters and the 256-byte
    // signature 512.
    EXPECT_EQ(entry.Checksum.size(), 64u) << key;
    EXPECT_EQ(entry.Signature.size(), 512u) << key;
    EXPECT_TRUE(lowerHex(entry.Checksum) && lowerHex(entry.Signature)) << key;
    values.insert(entry.Checksum);
    values.insert(entry.Signature);
  }
  EXPECT_EQ(seen, keys);
  // Nine entries with two values each give 18 only if all values differ.
  EXPECT_EQ(values.size(), 18u);  // no two entries share a value
  // Fixed values, as the comment on their derivation says: the same on every start.
  EXPECT_EQ(compatTable().at("linux_amd64").Checksum.substr(0, 16), "399d3346fdf40e57");
}

}  // namespace
}  // namespace api
