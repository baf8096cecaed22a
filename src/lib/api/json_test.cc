/*
 * Exercises the api records' JSON conversions end to end: exact request output, reading every
 * response record including nested ones, the handling of missing, unknown and bad keys, and round
 * trips. Every test runs under the JSON fixture, whose SetUp calls dov::Init() because the
 * enumeration conversions need it.
 */
#include "lib/api/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dov/init.h"

namespace api {
namespace {

using ::testing::HasSubstr;

class JSON : public ::testing::Test {
 protected:
  // ASSERT in SetUp stops the test if init fails, so no enumeration check runs against unloaded
  // tables.
  void SetUp() override { ASSERT_TRUE(dov::Init()); }
};

TEST_F(JSON, RequestsWriteEveryFieldInOrder) {
  EXPECT_EQ(MarshalJSON(CreateRelease{"Release 1.0", "", "app_x", "1.0"}),
            R"({"title":"Release 1.0","description":"","app_id":"app_x","version":"1.0"})");
  EXPECT_EQ(MarshalJSON(CreatePublishing{"stable", "rel_1"}), R"({"channel":"stable","release":"rel_1"})");
  EXPECT_EQ(MarshalJSON(CreateUpload{"ab"}), R"({"checksum":"ab"})");
  EXPECT_EQ(MarshalJSON(CreateBuild{"rel_1", "beta"}), R"({"release_sid":"rel_1","publish_channel":"beta"})");
  // A default request still writes all four keys as empty strings, because request fields carry no
  // omitempty.
  EXPECT_EQ(MarshalJSON(CreateRelease{}), R"({"title":"","description":"","app_id":"","version":""})");

  // Compiler is nullopt here, so it is written as null.
  CreateAsset a{dov::OS_linux, dov::Arch_i386, dov::GoARM_arm7,        "c",        "s",
                std::nullopt,  "rel_1",        dov::ArchiveFormat_raw, "uploads/1"};
  EXPECT_EQ(MarshalJSON(a),
            R"({"os":"linux","arch":"386","goarm":"arm7","checksum":"c","signature":"s","compiler":null,)"
            R"("release_id":"rel_1","archive_format":"raw","upload_path":"uploads/1"})");
  a.Compiler = CompilerInfo{{"version", "go1.19"}, {"cmd", "go build"}};
  // Keys come out in std::map order, so "cmd" precedes "version" whatever order they were given
  // in.
  EXPECT_THAT(MarshalJSON(a), HasSubstr(R"("compiler":{"cmd":"go build","version":"go1.19"},)"));
  a.Compiler = CompilerInfo{};
  // An engaged but empty map writes {}, not null.
  EXPECT_THAT(MarshalJSON(a), HasSubstr(R"("compiler":{},)"));
  a.OS = dov::OS(77);
  // A value outside the enumeration's table is written as its number inside a string.
  EXPECT_THAT(MarshalJSON(a), HasSubstr(R"("os":"77")"));
}

TEST_F(JSON, ReadsEveryResponseRecord) {
  Asset a;
  // Reading accepts names that writing does not produce: "i386" reads as Arch_i386, which writes
  // as "386", and "tar.gz" reads as ArchiveFormat_tgz. The size 9007199254740993 is 2^53+1, which
  // a double cannot hold, so it checks that integers are read exactly.
  ASSERT_TRUE(UnmarshalJSON(R"({"id":"asst_1","os":"plan9","arch":"i386","goarm":"arm6","checksum":"c",
      "signature":"s","download_url":"https://d/x","archive_format":"tar.gz","compiler":{"version":"go1"},
      "release":{"id":"rel_1","version":"1.0","state":"published","application":{"id":"app_1","name":"n",
      "slug":"sl","created":"2020-01-02T03:04:05"},"created":"2020-05-01T10:20:30.5"},
      "size":9007199254740993,"created":"2020-05-01T10:20:30","unknown":[1,{"x":null}]})",
                            &a));
  EXPECT_EQ(a.SID, "asst_1");
  EXPECT_EQ(a.OS, dov::OS(9));
  EXPECT_EQ(a.Arch, dov::Arch_i386);
  EXPECT_EQ(a.GoARM, dov::GoARM_arm6);
  EXPECT_EQ(a.ArchiveFormat, dov::ArchiveFormat_tgz);
  EXPECT_EQ(a.Checksum, "c");
  EXPECT_EQ(a.Signature, "s");
  EXPECT_EQ(a.DownloadURL, "https://d/x");
  EXPECT_EQ(a.Compiler, (CompilerInfo{{"version", "go1"}}));
  EXPECT_EQ(a.Size, 9007199254740993);
  EXPECT_EQ(a.Created.Unix(), 1588328430);
  EXPECT_EQ(a.Release.SID, "rel_1");
  EXPECT_EQ(a.Release.Version, "1.0");
  EXPECT_EQ(a.Release.State, dov::ReleaseState_published);
  EXPECT_EQ(a.Release.Created.Nanos(), 500000000);
  EXPECT_EQ(a.Release.App.SID, "app_1");
  EXPECT_EQ(a.Release.App.Name, "n");
  EXPECT_EQ(a.Release.App.Slug, "sl");
  EXPECT_EQ(a.Release.App.Created.String(), "2020-01-02T03:04:05");

  Build b;
  ASSERT_TRUE(UnmarshalJSON(R"({"id":"bld_1","release":{"id":"rel_1"},"created":"2020-05-01T10:20:30",
      "started":null,"finished":"2020-05-01T10:21:00"})",
                            &b));
  EXPECT_EQ(b.SID, "bld_1");
  EXPECT_EQ(b.Release.SID, "rel_1");
  // A null optional time is left absent, not set to the zero time.
  EXPECT_FALSE(b.Started);
  ASSERT_TRUE(b.Finished);
  EXPECT_EQ(b.Finished->String(), "2020-05-01T10:21:00");

  Publishing p;
  ASSERT_TRUE(UnmarshalJSON(R"({"id":"pub_1","created":"2020-05-01T10:20:30","channel":{"id":"ch_1",
      "name":"stable","download_page_url":"https://dl/x"},"release":{"id":"rel_2"}})",
                            &p));
  EXPECT_EQ(p.SID, "pub_1");
  EXPECT_EQ(p.Channel.Name, "stable");
  EXPECT_EQ(p.Channel.DownloadPageURL, "https://dl/x");
  EXPECT_EQ(p.Release.SID, "rel_2");

  Upload u;
  ASSERT_TRUE(UnmarshalJSON(R"({"url":"https://s/u?sig=1","path":"uploads/1"})", &u));
  EXPECT_EQ(u.URL, "https://s/u?sig=1");
  EXPECT_EQ(u.Path, "uploads/1");

  std::vector<Asset> list;
  ASSERT_TRUE(UnmarshalJSON(R"([{"id":"a"},{"id":"b","os":"linux"}])", &list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].OS, dov::OS_linux);
  // null replaces the two-element list with an empty one, rather than leaving the list as it was.
  ASSERT_TRUE(UnmarshalJSON("null", &list));
  EXPECT_TRUE(list.empty());
}

TEST_F(JSON, MissingKeysLeaveFieldsEmpty) {
  Release r;
  ASSERT_TRUE(UnmarshalJSON(R"({"id":"rel_1","title":null})", &r));
  EXPECT_EQ(r.SID, "rel_1");
  // A null for a string field reads as empty, while the same null fails for a state or a time (see
  // BadValuesFailTheRead).
  EXPECT_EQ(r.Title, "");
  // With no "state" key, the default draft remains.
  EXPECT_EQ(r.State, dov::ReleaseState_draft);
  EXPECT_TRUE(r.Created.IsZero());
  Channel c;
  ASSERT_TRUE(UnmarshalJSON("{}", &c));
  EXPECT_EQ(c.SID, "");
}

TEST_F(JSON, ValuesOfUnknownKeysAreNotInterpreted) {
  // Whatever a key the records lack holds, as long as it is JSON, the read succeeds.
  const std::string unknown[] = {
      R"("x":1e999)",
      R"("x":-123456789012345678901234567890e99999)",
      "\"x\":\"\xff\xfe\"",
      R"("x":"\udc00\ud800")",
      R"("x":[)" + std::string(5000, '[') + std::string(5000, ']') + "]",
  };
  for (const std::string& member : unknown) {
    Asset a;
    // The same member is placed at three levels (the asset, its release and the release's
    // application), so each nested record skips it too.
    std::string body = R"({"id":"asst_1",)" + member + R"(,"size":7,"release":{"id":"rel_1",)" + member +
                       R"(,"application":{)" + member + "}}}";
    ASSERT_TRUE(UnmarshalJSON(body, &a)) << member.substr(0, 40);
    EXPECT_EQ(a.SID, "asst_1");
    EXPECT_EQ(a.Size, 7);
    EXPECT_EQ(a.Release.SID, "rel_1");
    Channel c;
    ASSERT_TRUE(UnmarshalJSON("{" + member + R"(,"download_page_url":"https://dl/x"})", &c)) << member.substr(0, 40);
    EXPECT_EQ(c.DownloadPageURL, "https://dl/x");
  }
  // Under a key the record has, the value is read and must fit.
  Asset a;
  // The overflowing number rejected under "size" is the same one accepted under an unknown key,
  // and the message names the record and field.
  auto st = UnmarshalJSON(R"({"size":1e999})", &a);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), HasSubstr("Asset.size: want a 64-bit integer, got number"));
  // Syntax is checked everywhere.
  EXPECT_FALSE(UnmarshalJSON(R"({"id":"a","x":[1,}})", &a));
  // A known text that is not UTF-8 reads with U+FFFD in place of each bad byte.
  ASSERT_TRUE(
      UnmarshalJSON("{\"id\":\"a\xff"
                    "b\"}",
                    &a));
  // The bad byte is replaced by U+FFFD, whose UTF-8 encoding is EF BF BD.
  EXPECT_EQ(a.SID,
            "a\xef\xbf\xbd"
            "b");
}

TEST_F(JSON, BadValuesFailTheRead) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"", "api: "},
      {"[]", "want a JSON object"},
      {R"({"id":1})", "Release.id: want a JSON string, got number"},
      {R"({"id":"r","state":""})", "Release.state"},
      {R"({"id":"r","state":null})", "Release.state: want a JSON string, got null"},
      {R"({"id":"r","state":2})", "Release.state: want a JSON string, got number"},
      {R"({"id":"r","state":"Published"})", "Release.state"},
      {R"({"id":"r","state":"publ\"ished"})", "Release.state"},
      {R"({"created":"2020-05-01T10:20:30Z"})", "Release.created"},
      {R"({"created":null})", "Release.created: want a JSON string, got null"},
      {R"({"created":1588328430})", "Release.created"},
      {R"({"application":[]})", "App: want a JSON object"},
      {R"({"application":{"created":"2020-05-01"}})", "App.created"},
      {R"({"id":"r"} {})", "api: "},
  };
  for (const auto& c : cases) {
    Release r;
    auto st = UnmarshalJSON(c.body, &r);
    ASSERT_FALSE(st) << c.body;
    EXPECT_THAT(st.error().message(), HasSubstr(c.error)) << c.body;
  }
  for (const char* body : {R"({"os":"Linux"})", R"({"arch":"x86"})", R"({"goarm":"7"})", R"({"archive_format":"gz"})",
                           R"({"os":null})", R"({"size":1.5})", R"({"size":"1"})", R"({"size":18446744073709551615})",
                           R"({"compiler":{"a":1}})", R"({"compiler":"x"})"}) {
    Asset a;
    EXPECT_FALSE(UnmarshalJSON(body, &a)) << body;
  }
  Build b;
  EXPECT_FALSE(UnmarshalJSON(R"({"started":"2020-05-01T10:20:30+00:00"})", &b));
}

TEST_F(JSON, ResponsesRoundTrip) {
  Release r{"rel_1",
            "T",
            "",
            "1.0",
            dov::ReleaseState_draft,
            {"n", "", "app_1", ISOTime::FromUnix(5)},
            ISOTime::FromUnix(1588328430)};
  // Optional fields are left out when empty, the draft state included.
  EXPECT_EQ(MarshalJSON(r), R"({"id":"rel_1","title":"T","version":"1.0","application":{"name":"n","id":"app_1",)"
                            R"("created":"1970-01-01T00:00:05"},"created":"2020-05-01T10:20:30"})");
  Release back;
  ASSERT_TRUE(UnmarshalJSON(MarshalJSON(r), &back));
  EXPECT_EQ(back.SID, r.SID);
  EXPECT_EQ(back.App.Created, r.App.Created);
  EXPECT_EQ(back.Created, r.Created);

  Asset a;
  a.SID = "asst_1";
  a.OS = dov::OS_windows;
  a.Arch = dov::Arch_amd64;
  a.ArchiveFormat = dov::ArchiveFormat_raw;
  a.Size = 3;
  // Asset's tags have no omitempty, so even the unset GoARM is written by name, as "GoARMUdef".
  EXPECT_EQ(MarshalJSON(std::vector<Asset>{a}).substr(0, 79),
            R"([{"id":"asst_1","os":"windows","arch":"amd64","goarm":"GoARMUdef","checksum":"")");
  std::vector<Asset> list;
  ASSERT_TRUE(UnmarshalJSON(MarshalJSON(std::vector<Asset>{a}), &list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Size, 3);
  EXPECT_EQ(list[0].ArchiveFormat, dov::ArchiveFormat_raw);
  EXPECT_EQ(MarshalJSON(std::vector<Asset>{}), "[]");

  Build b{"bld_1", r, ISOTime::FromUnix(0), std::nullopt, ISOTime::FromUnix(60)};
  Build bb;
  ASSERT_TRUE(UnmarshalJSON(MarshalJSON(b), &bb));
  EXPECT_FALSE(bb.Started);
  EXPECT_EQ(bb.Finished, b.Finished);

  CreateAsset ca{dov::OS_darwin,           dov::Arch_arm64, dov::GoARM_GoARMUdef,   "c", "s",
                 CompilerInfo{{"a", "b"}}, "rel_1",         dov::ArchiveFormat_zip, "p"};
  CreateAsset cb;
  ASSERT_TRUE(UnmarshalJSON(MarshalJSON(ca), &cb));
  // Comparing re-marshalled text rather than single fields checks that every field, the Compiler
  // map included, survives the trip.
  EXPECT_EQ(MarshalJSON(cb), MarshalJSON(ca));
}

}  // namespace
}  // namespace api
