// The byte vectors of the record conventions, on the records of common, model, builds and tasks,
// and the shapes the other files bring: reduced records, bytes, a nested enumeration.
#include <gtest/gtest.h>

#include <functional>

#include "base/format.h"
#include "lib/dov/builds.pb.h"
#include "lib/dov/common.pb.h"
#include "lib/dov/delayed_job.pb.h"
#include "lib/dov/init.h"
#include "lib/dov/model.pb.h"
#include "lib/dov/patches.pb.h"
#include "lib/dov/registry.h"
#include "lib/dov/tasks.pb.h"
#include "lib/dov/zezov.pb.h"
#include "testsupport/random_record.h"
#include "testsupport/records.h"

namespace dov {
namespace {

using testsupport::Enc;
using testsupport::H;
using testsupport::Rng;

// Fixture shared by every test below; the registry lookups the tests make (FindRecord, Records,
// FindFile, FindEnum) depend on Init having run once for the suite.
class CodecTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite rather than before each test, so registration
  // happens a single time.
  static void SetUpTestSuite() { ASSERT_TRUE(Init()); }
};

// Each case builds a record, encodes it and compares the bytes with a hex vector; "ff*9" in a
// vector stands for nine ff bytes, as the 11-byte size of a -1 field checked later bears out.
TEST_F(CodecTest, EncodesTheGivenVectors) {
  struct Case {
    const char* what;
    std::function<std::string()> encode;
    const char* hex;
  };
  // Conventions the vectors fix: zero scalars and zero enumerations (draft, started) are left out;
  // a nested record that is present but empty still writes its key and a zero length; a negative
  // 32-bit value is written as a ten-byte varint, sign-extended to 64 bits; a repeated record
  // writes every element, empty ones included.
  const Case cases[] = {
      {"Release example",
       [] {
         // Traced: 08 05 is field 1 = 5, 12 05 is field 2 with five bytes "rel_1", 1a 00 is the
         // empty Created, 40 02 is field 8 = published, and 48 ac 02 is field 9 = 300 (0x2c plus 2
         // × 128).
         Release r{.ID = 5, .SID = "rel_1", .Created = Timestamp{}, .State = ReleaseState_published, .CounterID = 300};
         return Enc(r);
       },
       "08 05 12 05 72 65 6c 5f 31 1a 00 40 02 48 ac 02"},
      {"empty Release", [] { return Enc(Release{}); }, ""},
      {"Release with only an empty Created", [] { return Enc(Release{.Created = Timestamp{}}); }, "1a 00"},
      {"Release revoked", [] { return Enc(Release{.State = ReleaseState_revoked}); }, "40 03"},
      {"Release draft", [] { return Enc(Release{.State = ReleaseState_draft}); }, ""},
      {"Release negative state", [] { return Enc(Release{.State = static_cast<ReleaseState>(-1)}); }, "40 ff*9 01"},
      {"Timestamp 1 2", [] { return Enc(Timestamp{.Seconds = 1, .Nanos = 2}); }, "08 01 10 02"},
      {"Timestamp zero", [] { return Enc(Timestamp{}); }, ""},
      {"App Homebrew and TotalChannels", [] { return Enc(App{.Homebrew = true, .TotalChannels = 1}); },
       "80 01 01 b0 02 01"},
      {"Asset Size_ -1", [] { return Enc(Asset{.Size_ = -1}); }, "58 ff*9 01"},
      {"Asset compiler k v",
       [] {
         // 62 is field 12, length-delimited; the six-byte entry holds key 0a 01 "k" and value 12
         // 01 "v".
         return Enc(Asset{.Compiler = CompilerInfo{{"k", "v"}}});
       },
       "62 06 0a 01 6b 12 01 76"},
      {"Asset compiler empty pair",
       [] {
         // Inside a map entry an empty key and value are still written with zero lengths, unlike
         // empty fields at the top level.
         return Enc(Asset{.Compiler = CompilerInfo{{"", ""}}});
       },
       "62 04 0a 00 12 00"},
      {"Asset empty compiler map", [] { return Enc(Asset{.Compiler = CompilerInfo{}}); }, ""},
      {"Channel Created 1 s", [] { return Enc(Channel{.Created = Timestamp{.Seconds = 1}}); }, "3a 02 08 01"},
      {"Build example",
       [] {
         // Field numbers traced from the vector: SID 2, ReleaseID 3, ChannelID 4 (300 as ac 02),
         // Created 5, Started 6 (present, so 32 00), State 8, ReleaseSID 9, ChannelSID 10.
         Build b{.SID = "b1",
                 .ReleaseID = 5,
                 .ChannelID = 300,
                 .Created = Timestamp{.Seconds = 1},
                 .Started = Timestamp{},
                 .State = BuildState_finished,
                 .ReleaseSID = "r1",
                 .ChannelSID = "c1"};
         return Enc(b);
       },
       "12 02 62 31 18 05 20 ac 02 2a 02 08 01 32 00 40 01 4a 02 72 31 52 02 63 31"},
      {"Build finished", [] { return Enc(Build{.State = BuildState_finished}); }, "40 01"},
      {"Build started", [] { return Enc(Build{.State = BuildState_started}); }, ""},
      {"Build state -1", [] { return Enc(Build{.State = static_cast<BuildState>(-1)}); }, "40 ff*9 01"},
      {"Build empty Created", [] { return Enc(Build{.Created = Timestamp{}}); }, "2a 00"},
      {"Build Created with unknown bytes",
       [] { return Enc(Build{.Created = Timestamp{.Seconds = 1, .XXX_unrecognized = H("18 01")}}); },
       "2a 04 08 01 18 01"},
      {"Task example",
       [] { return Enc(Task{.SID = "t1", .RawAssetID = 7, .Target = ArchiveFormat_tgz, .AssetSize = -1}); },
       "12 02 74 31 20 07 40 02 58 ff*9 01"},
      {"CloudBuildList of three",
       [] {
         // Three elements give three 0a keys, the two empty ones as 0a 00, so an empty element is
         // not lost on the wire.
         return Enc(CloudBuildList{.Builds = {CloudBuild{}, CloudBuild{.GID = "g"}, CloudBuild{}}});
       },
       "0a 00 0a 03 22 01 67 0a 00"},
      {"PackageWorkItem TaskSID", [] { return Enc(PackageWorkItem{.TaskSID = "t"}); }, "92 01 01 74"},
      {"PackageWorkItem three texts",
       [] { return Enc(PackageWorkItem{.RawAssetSID = "r", .WindowsUUIDAMD64 = "w", .TaskSID = "t"}); },
       "12 01 72 7a 01 77 92 01 01 74"},
      {"PackageWorkItem enumerations",
       [] { return Enc(PackageWorkItem{.ArchiveFormat = ArchiveFormat_tgz, .OS = OS_windows, .Arch = Arch_amd64}); },
       "18 02 48 01 50 02"},
      {"PackageWorkItem OS -1", [] { return Enc(PackageWorkItem{.OS = static_cast<OS>(-1)}); }, "48 ff*9 01"},
      {"PackageWorkItemResult -1", [] { return Enc(PackageWorkItemResult{.AssetSize = -1}); }, "18 ff*9 01"},
      {"PackageWorkItemResult 300", [] { return Enc(PackageWorkItemResult{.AssetSize = 300}); }, "18 ac 02"},
      {"HomebrewWorkItem", [] { return Enc(HomebrewWorkItem{.ChannelID = 1, .ReleaseID = -1}); }, "08 01 10 ff*9 01"},
      {"BuildWorkItem a to e",
       [] {
         // The keys go 0a, 12, 22, 2a, 32, so these fields are numbered 1, 2, 4, 5 and 6 and no
         // field 3 is written.
         return Enc(BuildWorkItem{.ResolvedPath = "a", .App = "b", .ImportPath = "c", .Build = "d", .ModulePath = "e"});
       },
       "0a 01 61 12 01 62 22 01 63 2a 01 64 32 01 65"},
  };
  // Hex strings are compared instead of raw bytes so that a failing case prints readable bytes,
  // labelled by its description.
  for (const Case& c : cases) {
    EXPECT_EQ(base::Hex(c.encode()), base::Hex(H(c.hex))) << c.what;
  }
}

// Size must give the encoded length without encoding, and must agree with the vectors above.
TEST_F(CodecTest, SizesWithoutEncoding) {
  // An absent record, passed as a null pointer, measures zero bytes.
  EXPECT_EQ(internal::Size(Timestamp::kInfo, nullptr), 0u);
  EXPECT_EQ(Timestamp{}.Size(), 0u);
  // Four bytes: 08 01 for Seconds and 10 02 for Nanos.
  EXPECT_EQ((Timestamp{.Seconds = 1, .Nanos = 2}).Size(), 4u);
  // One key byte plus the ten-byte varint that any negative value takes.
  EXPECT_EQ((Timestamp{.Seconds = -1}).Size(), 11u);
  EXPECT_EQ((Asset{.Size_ = -1}).Size(), 11u);
  // A nested record of 203 bytes takes a two-byte length.
  Release big{.Title = std::string(200, 'x')};
  // 203 = one key byte + two length bytes (200 needs c8 01) + 200 bytes of title.
  ASSERT_EQ(big.Size(), 203u);
  // An empty list writes nothing.
  EXPECT_EQ(BuildList{}.Size(), 0u);
}

// Decoding, then what the record holds and how it encodes again.
TEST_F(CodecTest, DecodesAndKeepsUnknownBytes) {
  {
    // Decoding followed by checks on the fields, then a re-encoding that shows where the unknown
    // bytes end up.
    Release r;
    // 30 01 comes first and is field 6 as a varint, a field Release does not know.
    ASSERT_TRUE(r.Unmarshal(H("30 01 08 05 12 05 72 65 6c 5f 31 1a 00 40 02 48 ac 02")));
    EXPECT_EQ(r.ID, 5);
    EXPECT_EQ(r.SID, "rel_1");
    ASSERT_TRUE(r.Created);
    EXPECT_EQ(r.State, ReleaseState_published);
    EXPECT_EQ(r.CounterID, 300);
    // The unknown field is kept as its raw key and value bytes.
    EXPECT_EQ(r.XXX_unrecognized, H("30 01"));
    // On encoding, the known fields come first and the kept unknown bytes are appended after them.
    EXPECT_EQ(Enc(r), H("08 05 12 05 72 65 6c 5f 31 1a 00 40 02 48 ac 02 30 01"));
  }
  // Record is a registry name; unknown is what Unrecognized must hold after decoding, and again is
  // the full re-encoding.
  struct Case {
    const char* record;
    const char* input;
    const char* unknown;
    const char* again;
  };
  // In every case the re-encoding writes the known fields in field order and then the unknown
  // bytes in the order they arrived. For example, the Timestamp input 18 05 08 01 has unknown
  // field 3 before Seconds and encodes again as 08 01 18 05. A two-byte key such as 9a 01 (field
  // 19) and a zero-length value are kept whole.
  const Case cases[] = {
      {"dov.Timestamp", "18 05", "18 05", "18 05"},
      {"dov.Timestamp", "18 05 08 01", "18 05", "08 01 18 05"},
      {"dov.Empty", "08 01", "08 01", "08 01"},
      {"dov.App", "08 01 9a 01 00 12 01 61", "08 01 9a 01 00", "12 01 61 08 01 9a 01 00"},
      {"dov.Account", "28 01 08 01", "28 01", "08 01 28 01"},
      {"dov.Channel", "32 01 7a 40 01", "32 01 7a", "40 01 32 01 7a"},
      {"dov.Build", "08 05 12 03 61 62 63", "08 05", "12 03 61 62 63 08 05"},
      {"dov.Task", "08 01 1a 01 78 30 07 12 01 71", "08 01 1a 01 78 30 07", "12 01 71 08 01 1a 01 78 30 07"},
      {"dov.PackageWorkItem", "0a 01 78", "0a 01 78", "0a 01 78"},
      {"dov.PackageWorkItemResult", "0a 01 78", "0a 01 78", "0a 01 78"},
      {"dov.PackageWorkItem", "60 07", "60 07", "60 07"},
      {"dov.BuildWorkItem", "1a 01 78", "1a 01 78", "1a 01 78"},
      // Every wire type, a group with a group inside, in arrival order after the known fields.
      {"dov.Release", "31 01 02 03 04 05 06 07 08 08 05 35 0a 0b 0c 0d 32 01 61 5b 63 08 01 64 5c",
       "31 01 02 03 04 05 06 07 08 35 0a 0b 0c 0d 32 01 61 5b 63 08 01 64 5c",
       "08 05 31 01 02 03 04 05 06 07 08 35 0a 0b 0c 0d 32 01 61 5b 63 08 01 64 5c"},
      // A group closed by another field number is kept the same way.
      {"dov.Build", "7b 08 05 7c", "7b 08 05 7c", "7b 08 05 7c"},
      {"dov.Build", "7b 08 05 4c", "7b 08 05 4c", "7b 08 05 4c"},
      {"dov.Release", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " " + c.input);
    // FindRecord returns the registered type; New gives a type-erased record, so one loop can
    // drive every record type by name.
    AnyRecord r = FindRecord(c.record)->New();
    ASSERT_TRUE(r.Unmarshal(H(c.input)));
    EXPECT_EQ(base::Hex(r.Unrecognized()), base::Hex(H(c.unknown)));
    // Marshal returns a result holding the encoding, which is dereferenced here.
    EXPECT_EQ(base::Hex(*r.Marshal()), base::Hex(H(c.again)));
  }
}

// Unmarshal merges into what the record already holds and does not clear it first.
TEST_F(CodecTest, DecodingMerges) {
  Timestamp ts{.Seconds = 7};
  // Only Nanos arrives, so the Seconds set before decoding stays at 7.
  ASSERT_TRUE(ts.Unmarshal(H("10 02")));
  EXPECT_EQ(ts.Seconds, 7);
  EXPECT_EQ(ts.Nanos, 2);
  // A scalar field that appears twice takes its last value, here 5.
  ASSERT_TRUE(ts.Unmarshal(H("08 01 08 05")));
  EXPECT_EQ(ts.Seconds, 5);

  Release r;
  // Two Created fields merge: the first sets Seconds 7 and the second Nanos 9. The repeated SID
  // keeps its last value, "b".
  ASSERT_TRUE(r.Unmarshal(H("1a 02 08 07 1a 02 10 09 12 01 61 12 01 62")));
  ASSERT_TRUE(r.Created);
  EXPECT_EQ(r.Created->Seconds, 7);
  EXPECT_EQ(r.Created->Nanos, 9);
  EXPECT_EQ(r.SID, "b");

  Build b;
  ASSERT_TRUE(b.Unmarshal(H("12 02 78 7a 18 05 2a 02 08 01")));
  // A second call merges into the Created left by the first call, adding Nanos 5 to Seconds 1.
  ASSERT_TRUE(b.Unmarshal(H("2a 02 10 05")));
  EXPECT_EQ(b.SID, "xz");
  EXPECT_EQ(b.ReleaseID, 5);
  EXPECT_EQ(*b.Created, (Timestamp{.Seconds = 1, .Nanos = 5}));

  CloudBuildList list;
  ASSERT_TRUE(list.Unmarshal(H("0a 00 0a 03 22 01 67 0a 00")));
  ASSERT_EQ(list.Builds.size(), 3u);
  EXPECT_EQ(list.Builds[1].GID, "g");
  // Decoding the same list again appends to it, giving six elements instead of three.
  ASSERT_TRUE(list.Unmarshal(H("0a 00 0a 03 22 01 67 0a 00")));
  EXPECT_EQ(list.Builds.size(), 6u);

  Release created;
  // A zero-length nested field makes Created present and empty, and leaves nothing unknown.
  ASSERT_TRUE(created.Unmarshal(H("1a 00")));
  ASSERT_TRUE(created.Created);
  EXPECT_EQ(*created.Created, Timestamp{});
  EXPECT_TRUE(created.XXX_unrecognized.empty());
}

// A varint is read as 64 bits and then cut to the field's own width, with no range error.
TEST_F(CodecTest, DecodesIntegersAsTheirWidth) {
  Asset a;
  ASSERT_TRUE(a.Unmarshal(H("58 85 80 80 80 10")));  // 2^32 + 5 into a 32-bit field
  // The bits above 32 are dropped, which leaves 5.
  EXPECT_EQ(a.Size_, 5);
  Channel c;
  // 80 02 is 256, whose low byte is zero, so the boolean is true because the whole value is
  // nonzero, not its low byte.
  ASSERT_TRUE(c.Unmarshal(H("40 80 02")));  // 256 into a boolean
  EXPECT_TRUE(c.Unlisted);
  Release r;
  // A negative enumeration value is kept as it is, not rejected.
  ASSERT_TRUE(r.Unmarshal(H("40 ff*9 01")));
  EXPECT_EQ(r.State, -1);
  PackageWorkItem p;
  // Enumeration fields are cut to 32 bits the same way as integers.
  ASSERT_TRUE(p.Unmarshal(H("18 85 80 80 80 10")));
  EXPECT_EQ(p.ArchiveFormat, 5);
  ASSERT_TRUE(p.Unmarshal(H("18 ff*9 01")));
  EXPECT_EQ(p.ArchiveFormat, -1);
  // The second RawAssetSID replaces the first.
  ASSERT_TRUE(p.Unmarshal(H("12 01 61 12 01 62")));
  EXPECT_EQ(p.RawAssetSID, "b");
  Task t;
  ASSERT_TRUE(t.Unmarshal(H("58 ff*9 01")));
  EXPECT_EQ(t.AssetSize, -1);
}

// Decoding the Compiler map, entry by entry.
TEST_F(CodecTest, MapEntries) {
  struct Case {
    const char* input;
    CompilerInfo want;
  };
  // A missing key or value decodes as empty. A repeated entry key takes the last value, and an
  // empty entry (62 00) gives the pair "", "". Inside an entry, tag 0 is skipped, while at the top
  // level of a record tag 0 is an error.
  const Case cases[] = {
      {"62 06 0a 01 6b 12 01 76", {{"k", "v"}}},
      {"62 03 12 01 76", {{"", "v"}}},
      {"62 03 0a 01 6b", {{"k", ""}}},
      {"62 06 0a 01 6b 12 01 76 62 06 0a 01 6b 12 01 77", {{"k", "w"}}},
      {"62 08 0a 01 6b 18 05 12 01 76", {{"k", "v"}}},  // field 3 inside is dropped
      {"62 05 0a 01 6b 00 05", {{"k", ""}}},            // so is field 0
      {"62 06 0a 01 61 0a 01 62", {{"b", ""}}},         // a later key replaces an earlier one
      {"62 00", {{"", ""}}},
  };
  for (const Case& c : cases) {
    Asset a;
    ASSERT_TRUE(a.Unmarshal(H(c.input))) << c.input;
    ASSERT_TRUE(a.Compiler) << c.input;
    EXPECT_EQ(*a.Compiler, c.want) << c.input;
  }
  // Two entries round-trip in either insertion order.
  Asset two{.Compiler = CompilerInfo{{"b", "2"}, {"a", "1"}}};
  Asset back;
  ASSERT_TRUE(back.Unmarshal(Enc(two)));
  EXPECT_EQ(back, two);
  // Each entry takes 62 06 plus six bytes (0a 01 key, 12 01 value), so 8 + 8 = 16.
  EXPECT_EQ(two.Size(), 16u);
}

// Every failure gives a fixed message; where the failure is a shared error value, it must also be
// that exact value, and each proto file has its own values.
TEST_F(CodecTest, DecodingErrors) {
  struct Case {
    const char* record;
    const char* input;
    const char* text;
    const ErrorValue* value;  // when the error is a fixed value
  };
  // Worked tags: 80 80 80 80 40 is 2^34, so the field number (2^34 >> 3, cut to int32) is
  // -2147483648 with wire type 0. ff*9 01 is 2^64 - 1, which gives field -1 with wire type 7.
  // ff*10 runs past 64 bits, which is an overflow. A length such as fe ff*7 7f is 2^63 - 2; it is
  // not negative, but added to the position it overflows, and that is reported as a negative
  // length. A Timestamp nested in a Release reports the length error of the common file, not of
  // the model file.
  const Case cases[] = {
      {"dov.Timestamp", "0d", "proto: wrong wireType = 5 for field Seconds", nullptr},
      {"dov.Timestamp", "15", "proto: wrong wireType = 5 for field Nanos", nullptr},
      {"dov.Timestamp", "08", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Timestamp", "0c", "proto: Timestamp: wiretype end group for non-group", nullptr},
      {"dov.Timestamp", "00", "proto: Timestamp: illegal tag 0 (wire type 0)", nullptr},
      {"dov.Empty", "0c", "proto: Empty: wiretype end group for non-group", nullptr},
      {"dov.Empty", "00", "proto: Empty: illegal tag 0 (wire type 0)", nullptr},
      {"dov.Release", "00", "proto: Release: illegal tag 0 (wire type 0)", nullptr},
      {"dov.Release", "02", "proto: Release: illegal tag 0 (wire type 2)", nullptr},
      {"dov.Release", "0c", "proto: Release: wiretype end group for non-group", nullptr},
      {"dov.Release", "80 80 80 80 40", "proto: Release: illegal tag -2147483648 (wire type 0)", nullptr},
      {"dov.Release", "4a 00", "proto: wrong wireType = 2 for field CounterID", nullptr},
      {"dov.Release", "ff*10", "proto: integer overflow", &ErrIntOverflowModel},
      {"dov.Release", "ff*9 01", "proto: Release: illegal tag -1 (wire type 7)", nullptr},
      {"dov.Release", "ff ff ff", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Release", "12 80 80 80 80 80 80 80 80 80 01", "proto: negative length found during unmarshaling",
       &ErrInvalidLengthModel},
      {"dov.Release", "12 fe ff ff ff ff ff ff ff 7f", "proto: negative length found during unmarshaling",
       &ErrInvalidLengthModel},
      {"dov.Release", "12 05 61", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Release", "31 01 02", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Release", "35 01", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Release", "33 08 01", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Release", "36", "proto: illegal wireType 6", nullptr},
      {"dov.Release", "1a 01 0d", "proto: wrong wireType = 5 for field Seconds", nullptr},
      {"dov.Release", "1a 01 08", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Release", "1a 0b 1a ff*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthCommon},
      {"dov.Asset", "5a 00", "proto: wrong wireType = 2 for field Size_", nullptr},
      {"dov.Asset", "60 00", "proto: wrong wireType = 0 for field Compiler", nullptr},
      {"dov.Asset", "0c", "proto: Asset: wiretype end group for non-group", nullptr},
      {"dov.Asset", "62 02 0a 05 6b 6b 6b 6b 6b", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Asset", "62 01 1c", "proto: unexpected end of group", &ErrUnexpectedEndOfGroupModel},
      {"dov.Asset", "62 01 1e", "proto: illegal wireType 6", nullptr},
      {"dov.Asset", "62 02 1b 08", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Account", "38 00", "proto: wrong wireType = 0 for field StripeId", nullptr},
      {"dov.App", "00", "proto: App: illegal tag 0 (wire type 0)", nullptr},
      {"dov.Build", "10 05", "proto: wrong wireType = 0 for field SID", nullptr},
      {"dov.Build", "02", "proto: Build: illegal tag 0 (wire type 2)", nullptr},
      {"dov.Build", "18 85", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Build", "18 ff*10 01", "proto: integer overflow", &ErrIntOverflowBuilds},
      {"dov.Build", "12 ff*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthBuilds},
      {"dov.Build", "7b 08 05", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.Build", "7e", "proto: illegal wireType 6", nullptr},
      {"dov.Build", "7f", "proto: illegal wireType 7", nullptr},
      {"dov.Task", "5a 01 00", "proto: wrong wireType = 2 for field AssetSize", nullptr},
      {"dov.Task", "3a 03 08 01 10", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.CloudBuild", "0c", "proto: CloudBuild: wiretype end group for non-group", nullptr},
      {"dov.PackageWorkItem", "1a 01 78", "proto: wrong wireType = 2 for field ArchiveFormat", nullptr},
      {"dov.PackageWorkItem", "90 01 02", "proto: wrong wireType = 0 for field TaskSID", nullptr},
      {"dov.PackageWorkItem", "12 01 6e 12 05 61 62", "unexpected EOF", &ErrUnexpectedEOF},
      {"dov.PackageWorkItem", "12 ff*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthTasks},
      {"dov.PackageWorkItem", "12 ff*10 01", "proto: integer overflow", &ErrIntOverflowTasks},
      {"dov.PackageWorkItem", "0e", "proto: illegal wireType 6", nullptr},
      {"dov.HomebrewWorkItem", "28 01", "proto: wrong wireType = 0 for field ReleaseSID", nullptr},
      {"dov.BuildWorkItem", "0c", "proto: BuildWorkItem: wiretype end group for non-group", nullptr},
      {"dov.BuildWorkItem", "00", "proto: BuildWorkItem: illegal tag 0 (wire type 0)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " " + c.input);
    AnyRecord r = FindRecord(c.record)->New();
    auto st = r.Unmarshal(H(c.input));
    ASSERT_FALSE(st);
    // The text is checked for every case.
    EXPECT_EQ(st.error().message(), c.text);
    // Identity is checked only where the case names an error value.
    if (c.value) {
      // Compared by identity with the shared value, not by message.
      EXPECT_TRUE(st.error() == c.value->get());
    }
  }
}

// The key of a length-delimited field, as bytes.
std::string DelimitedKey(int32_t number) {
  // Builds the varint of number << 3 | 2; for example 12 gives 0x62 and 19 gives 9a 01.
  std::string key;
  // Each pass writes the low seven bits and shifts them off, until what is left fits in one byte.
  for (uint64_t v = static_cast<uint64_t>(number) << 3 | 2;; v >>= 7) {
    // Every byte but the last gets the continuation bit 0x80.
    key += static_cast<char>(v < 0x80 ? v : (v & 0x7f) | 0x80);
    if (v < 0x80) return key;
  }
}

// Every field of a registered record that holds a record of type `held` (alone or in a list).
struct Holder {
  // The registered record that holds the field.
  const RecordType* type;
  // The number of the holding field.
  int32_t number;
};
// Scans the field table of every registered record for message or message-list fields whose
// sub-record is held.
std::vector<Holder> HoldersOf(const internal::MessageInfo* held) {
  std::vector<Holder> out;
  for (const RecordType& t : Records()) {
    for (uint32_t i = 0; i < t.info->field_count; i++) {
      const internal::FieldInfo& f = t.info->fields[i];
      // Fields are matched by the identity of the sub-record's MessageInfo, so records of other
      // types are not picked up.
      if ((f.kind == internal::Kind::kMessage || f.kind == internal::Kind::kMessageList) && f.sub == held) {
        out.push_back({&t, f.number});
      }
    }
  }
  return out;
}

// A length so large that adding it to a position q overflows exactly when q > 10 (..f4 when
// q > 11, ..f3 when q > 12): the test "position plus length" counts positions in the decoding
// record's own input, a map entry's included, and a held record's input starts at its payload.
TEST_F(CodecTest, LengthsCountFromTheRecordsOwnInput) {
  struct Case {
    const char* record;
    const char* input;
    const ErrorValue* value;
  };
  // Worked: f5 ff*7 7f is 2^63 - 11. At position 12 the sum passes 2^63 - 1, so the error is a
  // length error. With f3 (2^63 - 13) the sum is exactly 2^63 - 1, so it fits but passes the end
  // of the input, which is the unexpected-EOF error.
  const Case cases[] = {
      // The position after the length is 12 in the Asset, 10 in the entry.
      {"dov.Asset", "62 0a 0a f5 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "62 0a 0a f4 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "62 0a 0a f3 ff*7 7f", &ErrUnexpectedEOF},
      {"dov.Asset", "62 0a 12 f5 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "62 0a 12 f3 ff*7 7f", &ErrUnexpectedEOF},
      // Fields before the entry, and an earlier entry, move the position on.
      {"dov.Asset", "08 01 62 0a 0a f3 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "62 00 62 0a 12 f3 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "62 0d 0a 01 6b 12 f3 ff*7 7f", &ErrInvalidLengthModel},
      // An unknown field inside the entry: the skip function measures 2^63 - 1 - d from the
      // entry's position 2, and the entry's field must end inside the Asset's input.
      {"dov.Asset", "62 0a 1a f5 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "62 0a 1a f4 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "62 0a 1a f3 ff*7 7f", &ErrUnexpectedEOF},
      {"dov.Asset", "62 0a 1a f6 ff*7 7f", &ErrInvalidLengthModel},  // the skip function's own
      // The Asset's own fields, and the unknown ones.
      {"dov.Asset", "12 f6 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "12 f5 ff*7 7f", &ErrUnexpectedEOF},
      {"dov.Asset", "08 01 12 f4 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "08 01 12 f3 ff*7 7f", &ErrUnexpectedEOF},
      {"dov.Asset", "08 01 fa 01 f3 ff*7 7f", &ErrInvalidLengthModel},
      {"dov.Asset", "08 01 fa 01 f2 ff*7 7f", &ErrUnexpectedEOF},
      // A group is measured from its start key: its fields cannot overflow the Release's input.
      {"dov.Release", "08 01 33 12 f4 ff*7 7f 34", &ErrUnexpectedEOF},
      {"dov.Release", "08 01 33 12 f5 ff*7 7f 34", &ErrInvalidLengthModel},
      // A held Timestamp counts from its payload, and returns the values of its own file.
      {"dov.Release", "08 01 1a 0a 1a f5 ff*7 7f", &ErrUnexpectedEOF},
      {"dov.Release", "08 01 1a 0a 1a f6 ff*7 7f", &ErrInvalidLengthCommon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " " + c.input);
    AnyRecord r = FindRecord(c.record)->New();
    auto st = r.Unmarshal(H(c.input));
    ASSERT_FALSE(st);
    // Compared by identity, with the message printed if the values differ.
    EXPECT_TRUE(st.error() == c.value->get()) << st.error().message();
  }

  // Held where it may be, an Asset decodes its payload as it decodes alone: one and two levels
  // deep, in every record that holds one.
  const internal::MessageInfo* asset = FindRecord("dov.Asset")->info;
  // Each entry pairs a holding record type with a function that wraps an Asset payload in that
  // record, once or twice.
  std::vector<std::pair<const RecordType*, std::function<std::string(std::string)>>> wraps;
  for (const Holder& h : HoldersOf(asset)) {
    auto wrap = [n = h.number](std::string payload) {
      // A single byte serves as the length, which is valid only while the payload is shorter than
      // 128 bytes; the payloads here are a few bytes long.
      return DelimitedKey(n) + static_cast<char>(payload.size()) + payload;
    };
    wraps.emplace_back(h.type, wrap);
    for (const Holder& outer : HoldersOf(h.type->info)) {
      // The outer wrapper calls the inner one first, so the payload sits two levels deep.
      wraps.emplace_back(outer.type, [wrap, n = outer.number](std::string payload) {
        std::string inner = wrap(std::move(payload));
        return DelimitedKey(n) + static_cast<char>(inner.size()) + inner;
      });
    }
  }
  // Requires that the registry scan found holders, so that the loop below cannot pass by checking
  // nothing.
  ASSERT_GE(wraps.size(), 8u);
  for (const Case& c : cases) {
    // Only the Asset cases are wrapped, because their positions are counted from the Asset's own
    // payload.
    if (std::string_view(c.record) != "dov.Asset") continue;
    for (const auto& [type, wrap] : wraps) {
      SCOPED_TRACE(type->name + " " + c.input);
      AnyRecord r = type->New();
      // The same error value is expected however deep the Asset sits, and it is the Asset's own
      // file's value even when the holder belongs to another file.
      auto st = r.Unmarshal(wrap(H(c.input)));
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error() == c.value->get()) << st.error().message();
    }
  }
}

// Fields decoded before the point of failure stay set in the record.
TEST_F(CodecTest, FailureKeepsWhatCameBefore) {
  PackageWorkItem p;
  ASSERT_FALSE(p.Unmarshal(H("12 01 6e 12 05 61 62")));
  // The first RawAssetSID is stored before the second one runs out of input.
  EXPECT_EQ(p.RawAssetSID, "n");

  HomebrewWorkItem h{.ChannelID = 7};
  ASSERT_FALSE(h.Unmarshal(H("10 05 08 ff ff")));
  EXPECT_EQ(h.ReleaseID, 5);
  // The cut-off varint ff ff still stores the bits it gathered: 127 + 127 × 128 = 16383, over the
  // 7 set before decoding.
  EXPECT_EQ(h.ChannelID, 16383);

  Build b;
  // The truncated 85 leaves ReleaseID at 5.
  ASSERT_FALSE(b.Unmarshal(H("18 05 18 85")));
  EXPECT_EQ(b.ReleaseID, 5);
  ASSERT_FALSE(b.Unmarshal(H("18 ff*10 01")));
  // On overflow, the field holds the all-ones value gathered before the error, which is -1.
  EXPECT_EQ(b.ReleaseID, -1);

  Task t;
  // 3a is field 7; its nested Timestamp sets Seconds 1 before the Nanos key 10 finds no value.
  ASSERT_FALSE(t.Unmarshal(H("3a 03 08 01 10")));
  ASSERT_TRUE(t.Finished);
  EXPECT_EQ(t.Finished->Seconds, 1);

  Channel c{.Unlisted = true};
  // Here the field keeps its previous value, unlike the integer ChannelID above, which took the
  // partial bits.
  ASSERT_FALSE(c.Unmarshal(H("40 80")));
  EXPECT_TRUE(c.Unlisted);  // a boolean cut short keeps its value
}

// The buffer encoders write into a span the caller provides.
TEST_F(CodecTest, BufferContracts) {
  Timestamp ts{.Seconds = 1, .Nanos = 2};
  std::string buf = "abcdefgh";
  // MarshalToSizedBuffer writes at the end of the span and returns the number of bytes written.
  auto n = ts.MarshalToSizedBuffer(std::span<char>(buf));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(buf, "abcd" + H("08 01 10 02"));

  buf = "abcdefgh";
  // MarshalTo writes at the start and leaves the tail as it was.
  n = ts.MarshalTo(std::span<char>(buf));
  ASSERT_TRUE(n);
  EXPECT_EQ(buf, H("08 01 10 02") + "efgh");

  // A buffer shorter than the encoding is refused, not written past.
  std::string small = "abc";
  EXPECT_FALSE(ts.MarshalToSizedBuffer(std::span<char>(small)));
  EXPECT_FALSE(ts.MarshalTo(std::span<char>(small)));
  EXPECT_EQ(small, "abc");

  // XXX_Marshal appends exactly Size bytes to what it is given.
  auto out = ts.XXX_Marshal("xy", false);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "xy" + H("08 01 10 02"));
  EXPECT_EQ(*ts.XXX_Marshal("", true), H("08 01 10 02"));
  // An empty record marshals to no bytes.
  EXPECT_EQ(*Release{}.Marshal(), "");
}

// The encodings that allocate their result fill exactly Size bytes, on either side of the short
// string's inline storage and of the capacity a prefix brings, and keep the prefix as it was.
TEST_F(CodecTest, AllocatedEncodingsHoldExactlyTheEncoding) {
  // Sizes sit on either side of the one-byte and two-byte length limits (127, 128) and reach up to
  // 1 MiB.
  for (size_t n : {0, 1, 12, 13, 14, 15, 16, 17, 40, 127, 128, 4095, 65536, 1 << 20}) {
    std::string patch(n, '\0');
    for (size_t i = 0; i < n; i++) patch[i] = static_cast<char>('a' + i % 26);
    PatchesGetResp r{.Patch = patch};
    std::string len;
    // Same varint loop as DelimitedKey, here for the length of the patch.
    for (uint64_t v = n;; v >>= 7) {
      len += static_cast<char>(v < 0x80 ? v : (v & 0x7f) | 0x80);
      if (v < 0x80) break;
    }
    // Patch is field 1, so its key is 0a; an empty patch writes nothing.
    const std::string want = n ? "\x0a" + len + patch : "";
    SCOPED_TRACE(n);
    EXPECT_EQ(*r.Marshal(), want);
    for (std::string prefix :
         {std::string(), std::string("xy"), std::string(15, 'p'), std::string(16, 'p'), std::string(1000, 'p')}) {
      // Reserving capacity tests the path where the prefix already has room for the encoding.
      std::string roomy = prefix;
      roomy.reserve(prefix.size() + n + 100);
      // Each prefix is passed by value, so both the plain copy and the roomy copy are tried.
      for (std::string given : {prefix, roomy}) {
        auto out = r.XXX_Marshal(given, false);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, prefix + want);
      }
    }
    PatchesGetResp into{.Patch = "old"};
    // Merging an empty Patch leaves "old" in place; a non-empty one replaces it.
    into.XXX_Merge(r);
    EXPECT_EQ(into.Patch, n ? patch : "old");
  }
}

// A million nested groups must decode without deep recursion.
TEST_F(CodecTest, DeepGroupsDoNotExhaustTheStack) {
  const size_t depth = 1 << 20;
  std::string open(depth, '\x33');  // field 6, start of group
  std::string close(depth, '\x34');
  Release r;
  ASSERT_TRUE(r.Unmarshal(open + close));
  // Every start and end key is kept as unknown bytes, two bytes per level.
  EXPECT_EQ(r.XXX_unrecognized.size(), 2 * depth);
  Release cut;
  // One end key less leaves the outermost group open, which is the unexpected-EOF error.
  auto st = cut.Unmarshal(open + close.substr(1));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error() == ErrUnexpectedEOF.get());

  // The same through the skipper of a file of reduced records (field 8, start of group).
  std::string open8(depth, '\x43');
  std::string close8(depth, '\x44');
  ReleaseEvent e;
  // The reduced record skips the groups, still decodes the field after them, and keeps none of the
  // skipped bytes.
  ASSERT_TRUE(e.Unmarshal(open8 + close8 + H("0a 01 61")));
  EXPECT_EQ(e, (ReleaseEvent{.Owner = "a"}));
  st = e.Unmarshal(open8 + close8.substr(1));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error() == ErrUnexpectedEOF.get());
}

// The reduced records of delayed_job.proto: exactly their fields, forward encoding, unknown
// fields dropped.
template <typename T>
concept KeepsUnknownFields = requires(T t) {
  // True when the record has a field for unknown bytes.
  t.XXX_unrecognized;
};
template <typename T>
concept HasRuntimeHooks = requires(T t) {
  // True when the record offers the runtime merge hook.
  t.XXX_Merge(t);
};
template <typename T>
concept EncodesBackwards = requires(const T t, std::span<char> b) {
  // True when the record has the backward, sized-buffer encoder.
  t.MarshalToSizedBuffer(b);
};

// The checks below run at compile time, so a regenerated record that gains these members breaks
// the build.
static_assert(!KeepsUnknownFields<ReleaseEvent> && !KeepsUnknownFields<QueuedMethod>);
static_assert(!HasRuntimeHooks<ReleaseEvent> && !HasRuntimeHooks<QueuedMethod>);
static_assert(!EncodesBackwards<ReleaseEvent> && !EncodesBackwards<QueuedMethod>);
// The reduced records return their size as a signed 64-bit value.
static_assert(std::is_same_v<decltype(ReleaseEvent{}.Size()), int64_t>);
static_assert(KeepsUnknownFields<Release> && HasRuntimeHooks<Release> && EncodesBackwards<Release>);
// QueuedMethod holds exactly a string and a Bytes, with no hidden field.
static_assert(sizeof(QueuedMethod) == sizeof(std::string) + sizeof(Bytes));

TEST_F(CodecTest, ReducedRecordsWriteForwards) {
  // Encodes as 0a 01 "o" and then 38 ac 02, field 7 = 300, six bytes in all.
  ReleaseEvent e{.Owner = "o", .InstallationId = 300};
  std::string buf = "abcdefgh";
  auto n = e.MarshalTo(std::span<char>(buf));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 6u);
  EXPECT_EQ(buf, H("0a 01 6f 38 ac 02") + "gh");

  // A buffer shorter than Size is refused and nothing is written.
  std::string small = "abcde";
  auto refused = e.MarshalTo(std::span<char>(small));
  ASSERT_FALSE(refused);
  // The message names the record and both sizes.
  EXPECT_EQ(refused.error().message(), "dov: ReleaseEvent: buffer of 5 bytes is shorter than the encoding of 6 bytes");
  EXPECT_EQ(small, "abcde");
  std::string none;
  // An empty record fits into an empty buffer.
  EXPECT_TRUE(ReleaseEvent{}.MarshalTo(std::span<char>(none)));

  // The forward encoder writes what the backward one would, for every kind of field.
  Rng rng(7);
  for (const RecordType* t : {FindRecord("dov.ReleaseEvent"), FindRecord("dov.QueuedMethod")}) {
    for (int i = 0; i < 200; i++) {
      AnyRecord r = t->New();
      testsupport::FillRandom(*t->info, r.get(), rng);
      size_t size = r.Size();
      std::string forward(size, '\0'), backward(size, '\0');
      // encode_forward returns the end of what it wrote, which must be exactly Size bytes on.
      EXPECT_EQ(t->info->encode_forward(r.get(), forward.data()), forward.data() + size);
      // EncodeBackwards starts at the end of the buffer and must return its start.
      EXPECT_EQ(internal::EncodeBackwards(*t->info, r.get(), backward.data() + size), backward.data());
      // Stops at the first mismatch and prints the record's text form.
      ASSERT_EQ(base::Hex(forward), base::Hex(backward)) << r.String();
      EXPECT_EQ(*r.Marshal(), forward);
    }
  }
}

TEST_F(CodecTest, ReducedRecordsDropUnknownFields) {
  QueuedMethod q{.Method = "m"};
  // Field 3 and 4 varints, a field-8 group holding a field-9 group, and a field-3 fixed32 are all
  // skipped, and then 0a 01 "n" replaces "m".
  ASSERT_TRUE(q.Unmarshal(H("18 05 20 01 43 4b 08 01 4c 44 1d 01 02 03 04 0a 01 6e")));
  EXPECT_EQ(q, (QueuedMethod{.Method = "n"}));
  // Nothing skipped comes back on encoding.
  EXPECT_EQ(*q.Marshal(), H("0a 01 6e"));
  EXPECT_EQ(q.String(), "method:\"n\"");
  AnyRecord r = FindRecord("dov.ReleaseEvent")->New();
  // 40 07 is field 8, a field ReleaseEvent does not have.
  ASSERT_TRUE(r.Unmarshal(H("40 07 0a 01 61")));
  EXPECT_TRUE(r.Unrecognized().empty());
  EXPECT_EQ(r.String(), "owner:\"a\"");
  // The file's skipper: a lone end key measures as itself, there being no end-of-group value.
  EXPECT_EQ(*skipDelayedJob(H("0c")), 1);
  // Start 8, start 9, end 9, end 3: the group of field 8 closes on an end key of another number,
  // so four bytes are measured and 0a is left out.
  EXPECT_EQ(*skipDelayedJob(H("43 4b 4c 1c 0a")), 4);
  EXPECT_TRUE(skipDelayedJob("").error() == ErrUnexpectedEOF.get());
  // The patches file's skipper instead reports an unexpected end of group.
  EXPECT_TRUE(skipPatches(H("0c")).error() == ErrUnexpectedEndOfGroupPatches.get());
}

// Payload tells an absent value apart from a present empty one.
TEST_F(CodecTest, BytesAbsentAndPresentEmpty) {
  QueuedMethod q;
  EXPECT_FALSE(q.Payload);
  // 12 00 sets Payload present and empty.
  ASSERT_TRUE(q.Unmarshal(H("12 00")));
  ASSERT_TRUE(q.Payload);
  EXPECT_EQ(*q.Payload, "");
  // Presence counts for equality, although it is not encoded.
  EXPECT_NE(q, QueuedMethod{});
  EXPECT_EQ(q.Size(), 0);
  // Present but empty is not written, so it does not survive an encode and decode.
  EXPECT_EQ(*q.Marshal(), "");
  // The second value replaces the first.
  ASSERT_TRUE(q.Unmarshal(H("12 02 01 02 12 01 03")));
  EXPECT_EQ(*q.Payload, "\x03");
  ASSERT_TRUE(q.Unmarshal(H("12 00")));
  EXPECT_EQ(*q.Payload, "");
  // Reset clears presence.
  q.Reset();
  EXPECT_FALSE(q.Payload);

  PatchesGetResp p;
  ASSERT_TRUE(p.Unmarshal(H("0a 00")));
  ASSERT_TRUE(p.GetPatch());
  EXPECT_TRUE(p.GetPatch()->empty());
  EXPECT_EQ(p.Size(), 0u);
  // The static getters accept a null record and report absence.
  EXPECT_FALSE(PatchesGetResp::GetPatch(nullptr));
  EXPECT_FALSE(QueuedMethod::GetPayload(nullptr));
  // A failed decoding leaves the bytes as they were.
  PatchesGetResp cut;
  // The length 5 runs past the input, so Patch is never assigned.
  ASSERT_FALSE(cut.Unmarshal(H("0a 05 61")));
  EXPECT_FALSE(cut.Patch);

  // A merge carries bytes with content only, as proto3 merges do; an empty source leaves the
  // destination as it was.
  PatchesGetResp into;
  // Merging an empty source leaves the destination absent.
  into.XXX_Merge(p);
  EXPECT_FALSE(into.Patch);
  into.XXX_Merge(PatchesGetResp{.Patch = "ab"});
  EXPECT_EQ(into.Patch, "ab");
  into.XXX_Merge(p);
  EXPECT_EQ(into.Patch, "ab");
  EXPECT_EQ(into.String(), "patch:\"ab\"");
}

// The enumeration Name is nested in Provider.
TEST_F(CodecTest, NestedEnumeration) {
  EXPECT_EQ(String(Provider_GITHUB), "GITHUB");
  EXPECT_EQ(String(Provider_UNKNOWN), "UNKNOWN");
  // A value without a name prints as its number.
  EXPECT_EQ(String(static_cast<Provider_Name>(-2)), "-2");
  auto [gz, path] = EnumDescriptor(Provider_GITHUB);
  EXPECT_EQ(path, (std::vector<int>{1, 0}));
  // The descriptor bytes are the same buffer as the registered gzipped file, not a copy.
  EXPECT_EQ(gz.data(), FindFile("zezov.proto")->gzipped.data());
  EXPECT_EQ(FindEnum("dov.Provider.Name"), nullptr);
  // The registry knows the enumeration by its underscore name only.
  ASSERT_NE(FindEnum("dov.Provider_Name"), nullptr);
  EXPECT_EQ(FindEnum("dov.Provider_Name")->values, &Provider_Name_value);
  EXPECT_EQ(Provider_Name_value.at("GITHUB"), 1);
  // The text form uses the value's name.
  EXPECT_EQ((Provider{.Name = Provider_GITHUB}).String(), "name:GITHUB");
}

// Each static getter given a null record returns the field's zero value, or null for nested
// records, or an empty list.
TEST_F(CodecTest, GettersOfAbsentRecords) {
  EXPECT_EQ(Release::GetID(nullptr), 0);
  EXPECT_EQ(Release::GetSID(nullptr), "");
  EXPECT_EQ(Release::GetCreated(nullptr), nullptr);
  // draft is the zero value of the enumeration.
  EXPECT_EQ(Release::GetState(nullptr), ReleaseState_draft);
  EXPECT_EQ(Asset::GetCompiler(nullptr), nullptr);
  EXPECT_EQ(Asset::GetSize_(nullptr), 0);
  EXPECT_FALSE(App::GetHomebrew(nullptr));
  EXPECT_TRUE(TaskList::GetTasks(nullptr).empty());
  EXPECT_EQ(Timestamp::GetSeconds(nullptr), 0);
  Release r{.SID = "x", .Created = Timestamp{.Seconds = 3}};
  EXPECT_EQ(r.GetSID(), "x");
  EXPECT_EQ(Timestamp::GetSeconds(r.GetCreated()), 3);
  // A null Created from an absent Release flows on to a zero Seconds.
  EXPECT_EQ(Timestamp::GetSeconds(Release::GetCreated(nullptr)), 0);
}

TEST_F(CodecTest, ResetMergeAndDiscard) {
  Release r;
  // ID 5, a Created with Seconds 1 and unknown 18 01, and unknown 30 01 at the top level.
  ASSERT_TRUE(r.Unmarshal(H("08 05 1a 04 08 01 18 01 30 01")));
  Release copy = r;
  EXPECT_EQ(copy, r);
  // Unknown bytes are dropped at every level, while known fields stay.
  r.XXX_DiscardUnknown();
  EXPECT_TRUE(r.XXX_unrecognized.empty());
  EXPECT_TRUE(r.Created->XXX_unrecognized.empty());
  EXPECT_EQ(r.Created->Seconds, 1);
  EXPECT_EQ(copy.Created->XXX_unrecognized, H("18 01"));  // the copy is deep

  Release into{.Created = Timestamp{.Nanos = 2}, .Title = "t"};
  // Fields the source sets overwrite, empty ones do not, and Created merges field by field.
  into.XXX_Merge(copy);
  EXPECT_EQ(into.ID, 5);
  EXPECT_EQ(into.Title, "t");
  EXPECT_EQ(into.Created->Seconds, 1);
  EXPECT_EQ(into.Created->Nanos, 2);

  into.Reset();
  EXPECT_EQ(into, Release{});
}

// The compact text form separates fields with spaces, prints an empty nested record as {} and
// prints unknown fields by number.
TEST_F(CodecTest, CompactTextForm) {
  Release r{.ID = 5,
            .SID = "rel_1",
            .Created = Timestamp{},
            .State = ReleaseState_published,
            .CounterID = 300,
            .XXX_unrecognized = H("30 01")};
  EXPECT_EQ(r.String(), "id:5 sid:\"rel_1\" created:{} state:published counter_id:300 6:1");
  Asset a{.Arch = Arch_i386, .Size_ = -1, .Compiler = CompilerInfo{{"k", "v\n"}}};
  // Arch_i386 prints as "386", and the newline in the value is escaped.
  EXPECT_EQ(a.String(), "arch:386 size:-1 compiler:{key:\"k\" value:\"v\\n\"}");
  // An enumeration value without a name prints as its number.
  EXPECT_EQ((Release{.State = static_cast<ReleaseState>(9)}).String(), "state:9");
  EXPECT_EQ(Timestamp{}.String(), "");
  Build b{.Created = Timestamp{.Seconds = 1, .Nanos = 2}};
  ASSERT_TRUE(b.Unmarshal(H("7b 08 05 7c 0d 01 02 03 04")));
  // The Created set before decoding stays. The group of field 15 prints as 15{1:5}, and the
  // fixed32 field 1 is read little-endian as 0x04030201.
  EXPECT_EQ(b.String(), "created:{seconds:1 nanos:2} 15{1:5} 1:0x04030201");
  // Quotes inside a string are escaped with backslashes.
  EXPECT_EQ((CloudBuildList{.Builds = {CloudBuild{.GID = "\"g\""}, CloudBuild{}}}).String(),
            "builds:{gid:\"\\\"g\\\"\"} builds:{}");
}

}  // namespace
}  // namespace dov
