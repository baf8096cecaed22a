/*
 * Tests for proto: the fixed key order and escaping of Request::ToJSON; what DecodeResponse
 * accepts, ignores and rejects; and ParseRFC3339 on valid and invalid times, including zone
 * offsets and the epoch boundary.
 */
#include "sdk/proto/proto.h"

#include <gtest/gtest.h>

namespace proto {
namespace {

TEST(Request, KeysInOrderEmptyOnesIncluded) {
  Request r{.AppID = "app_abc", .Channel = "stable", .OS = "linux", .Arch = "amd64"};
  // All eight keys appear in field order, even the empty ones.
  EXPECT_EQ(r.ToJSON(), R"({"app_id":"app_abc","channel":"stable","os":"linux","arch":"amd64","goarm":"",)"
                        R"("target_version":"","current_version":"","current_sha256":""})");
  // Values take the service's HTML-safe string form (its cases are in base's JSON tests).
  Request esc{.AppID = "<\"\xff", .Channel = "\xe2\x80\xa8"};
  std::string json = esc.ToJSON();
  EXPECT_EQ(json.substr(0, json.find(",\"os\"")), R"({"app_id":"\u003c\"\ufffd","channel":"\u2028")");
}

TEST(Response, Decodes) {
  auto r = DecodeResponse(R"({"available":true,"download_url":"http://x/y","checksum":"00ff","signature":"ab",
      "patch_type":"bsdiff","extra":[1,2],"release":{"title":"T","version":"1.16.0","description":"D",
      "create_date":"2024-02-29T10:20:30.25+01:00"}} trailing junk is not read)");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->Available);
  EXPECT_EQ(r->DownloadURL, "http://x/y");
  EXPECT_EQ(r->Checksum, "00ff");
  EXPECT_EQ(r->Signature, "ab");
  EXPECT_EQ(r->Patch, PatchBSDIFF);
  EXPECT_EQ(r->Release.Version, "1.16.0");
  // 10:20:30.25 at +01:00 on 2024-02-29 is 09:20:30 UTC, which is 1709164800 + 33630 = 1709198430
  // seconds. The nanos are 250000000, and the 3600-second offset is kept.
  EXPECT_EQ(r->Release.CreateDate, (Time{1709198430, 250000000, 3600}));
  EXPECT_EQ(r->Release.CreateDate.utc_offset, 3600);

  // Keys the records lack are not interpreted, whatever they hold.
  auto hostile = DecodeResponse(R"({"available":true,"x":1e999,"release":{"version":"2","n":-1e999,)"
                                "\"s\":\"\xff\\udc00\"}}");
  ASSERT_TRUE(hostile) << hostile.error().message();
  EXPECT_TRUE(hostile->Available);
  EXPECT_EQ(hostile->Release.Version, "2");

  // A null release leaves every release field empty and the date zero.
  auto empty = DecodeResponse(R"({"release":null})");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->Available);
  EXPECT_TRUE(empty->Release.CreateDate.IsZero());
}

TEST(Response, Rejects) {
  // In order, these are: no value at all, a cut-off object, wrong kinds for available and
  // checksum, an unparseable date, a release that is an array, an array root, and broken syntax
  // inside an unknown key, which still fails.
  const char* bad[] = {
      "",
      "{",
      R"({"available":"yes"})",
      R"({"checksum":12})",
      R"({"release":{"create_date":"yesterday"}})",
      R"({"release":[]})",
      "[1]",
      R"({"available":true,"x":[1,}})",
  };
  for (const char* body : bad) EXPECT_FALSE(DecodeResponse(body)) << body;
  EXPECT_EQ(DecodeResponse(R"({"available":"yes"})").error().message(),
            "json: cannot unmarshal string into field \"available\" of type bool");
}

TEST(Time, RFC3339) {
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
    int32_t nanos;
  };
  // The -07:00 case adds seven hours, 1136214245 + 25200, and one second before the epoch is -1.
  // Among the failures, 2023 has no February 29th; the rest fail on a space separator, a missing
  // zone, hour 24, a dot with no digits, and trailing text.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", true, 0, 0},
      {"2006-01-02T15:04:05Z", true, 1136214245, 0},
      {"2006-01-02T15:04:05-07:00", true, 1136239445, 0},
      {"2006-01-02T15:04:05.123456789Z", true, 1136214245, 123456789},
      {"1969-12-31T23:59:59Z", true, -1, 0},
      {"2023-02-29T00:00:00Z", false, 0, 0},
      {"2006-01-02 15:04:05Z", false, 0, 0},
      {"2006-01-02T15:04:05", false, 0, 0},
      {"2006-01-02T24:00:00Z", false, 0, 0},
      {"2006-01-02T15:04:05.Z", false, 0, 0},
      {"2006-01-02T15:04:05Zx", false, 0, 0},
  };
  for (const Case& c : cases) {
    auto t = ParseRFC3339(c.text);
    ASSERT_EQ(t.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(t->seconds, c.seconds) << c.text;
      EXPECT_EQ(t->nanos, c.nanos) << c.text;
    }
  }
}

}  // namespace
}  // namespace proto
