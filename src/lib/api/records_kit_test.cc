// The API records written by a file that includes the API and kit headers and nothing else (no
// lib/dov/types.h): the enumerations must still be written as their names, here and in
// api::MarshalJSON. This file is the first of its test binary, so the copies of the JSON writer
// made here are the ones it links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/api/json.h"
#include "lib/api/records.h"
#include "lib/dov/builds.pb.h"
#include "lib/jsonschema/tojson.h"
#include "lib/kit/encoders.h"
#include "lib/kit/recorder.h"
#include "lib/kit/value.h"

namespace api {
namespace {

const CreateAsset kCreate{dov::OS_linux, dov::Arch_amd64, dov::GoARM_arm7,        "c",        "s",
                          std::nullopt,  "rel_1",         dov::ArchiveFormat_tgz, "uploads/1"};

TEST(RecordsThroughKit, EnumerationsAreNames) {
  kit::Recorder indented;
  ASSERT_TRUE(kit::JSONIndentEncoder()->Encode(indented, kCreate));
  EXPECT_EQ(indented.writes.at(0), R"({
  "os": "linux",
  "arch": "amd64",
  "goarm": "arm7",
  "checksum": "c",
  "signature": "s",
  "compiler": null,
  "release_id": "rel_1",
  "archive_format": "tgz",
  "upload_path": "uploads/1"
})");

  Asset a;
  a.SID = "asst_1";
  a.OS = dov::OS_darwin;
  a.Arch = dov::Arch_arm;
  a.GoARM = dov::GoARM_arm6;
  a.ArchiveFormat = dov::ArchiveFormat_zip;
  a.Release.SID = "rel_1";
  a.Release.State = dov::ReleaseState_published;
  kit::Recorder recorded;
  ASSERT_TRUE(kit::JSONIndentEncoder()->Encode(recorded, a));
  const std::string& asset = recorded.writes.at(0);
  for (const char* want : {R"("os": "darwin")", R"("arch": "arm")", R"("goarm": "arm6")", R"("archive_format": "zip")",
                           R"("state": "published")"})
    EXPECT_NE(asset.find(want), std::string::npos) << want << " in " << asset;

  kit::Recorder xml;
  ASSERT_TRUE(kit::XMLEncoder()->Encode(xml, kCreate));
  EXPECT_NE(xml.writes.at(0).find("<OS>linux</OS><Arch>amd64</Arch><GoARM>arm7</GoARM>"), std::string::npos)
      << xml.writes[0];
}

TEST(RecordsThroughKit, MarshalJSONKeepsTheNames) {
  EXPECT_EQ(MarshalJSON(kCreate),
            R"({"os":"linux","arch":"amd64","goarm":"arm7","checksum":"c","signature":"s","compiler":null,)"
            R"("release_id":"rel_1","archive_format":"tgz","upload_path":"uploads/1"})");
}

TEST(RecordsThroughKit, BareEnumerationsAreNames) {
  EXPECT_EQ(jsonschema::CompactJSON(dov::OS_windows), R"("windows")");
  EXPECT_EQ(jsonschema::CompactJSON(std::vector<dov::Arch>{dov::Arch_arm64, static_cast<dov::Arch>(99)}),
            R"(["arm64","99"])");
  EXPECT_EQ(jsonschema::CompactJSON(dov::BuildState_finished), R"("finished")");
}

}  // namespace
}  // namespace api
