// The byte examples and decoding errors of each schema file beyond common, model, builds and
// tasks, one test per file. Decodings are checked through the registry by name and the compact
// text form, which shows every field a record holds; encodings through the typed records.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "base/format.h"
#include "lib/dov/accounts.pb.h"
#include "lib/dov/apps.pb.h"
#include "lib/dov/assets.pb.h"
#include "lib/dov/channels.pb.h"
#include "lib/dov/creds.pb.h"
#include "lib/dov/delayed_job.pb.h"
#include "lib/dov/init.h"
#include "lib/dov/limits.pb.h"
#include "lib/dov/patches.pb.h"
#include "lib/dov/publishings.pb.h"
#include "lib/dov/registry.h"
#include "lib/dov/releases.pb.h"
#include "lib/dov/zezov.pb.h"
#include "testsupport/records.h"

namespace dov {
namespace {

using testsupport::Enc;
using testsupport::H;

// One expected encoding. what labels a mismatch, encode builds the bytes from a typed record, and
// hex is the expected text in the notation H reads, where "ff*9" stands for nine ff bytes, as in
// "ff*9 01", the ten-byte varint of -1.
struct Encoding {
  const char* what;
  std::function<std::string()> encode;
  const char* hex;
};

// A decoding into the record registered as "dov." + record. Pieces of the input separated by '|'
// are decoded one after another into the same record. Then its text form and its encoding.
struct Decoding {
  // A name without the "dov." prefix that New adds, e.g. "AccountsGetByID.Req" looks up
  // "dov.AccountsGetByID.Req".
  const char* record;
  // Hex text in the same notation as Encoding::hex, with '|' between pieces.
  const char* input;
  // Unknown fields show up here by number, e.g. "3:5" for field 3 holding 5, and unknown groups as
  // "5{...}".
  const char* text;
  // The re-encoding puts known fields in field order and unknown bytes after them, so it can
  // differ from input: "18 02" reads as managed:true and writes back as "18 01".
  const char* again;
};

// A decoding that fails: the error text, the fixed value when it is one, and the text form of what
// the record holds afterwards.
struct Failure {
  const char* record;
  const char* input;
  // The exact message of the status returned for the last piece.
  const char* error;
  // When set, the error must equal this fixed value itself, which tells apart messages that read
  // the same, such as the integer overflow of one file and that of another.
  const ErrorValue* value = nullptr;
  // When set, the text form after the failure, showing which fields the decoder stored before it
  // stopped.
  const char* kept = nullptr;
};

// Splits at every '|' and converts each piece with H. The text after the last bar is always kept,
// so an input with no bar gives one piece and an empty input gives one empty piece, which
// Unmarshal still receives. For example, "08 01 12 01 61 | 1a 01 62" gives two buffers, and the
// second is decoded on top of the first.
std::vector<std::string> Pieces(std::string_view input) {
  std::vector<std::string> out;
  size_t start = 0;
  // start moves to just past each bar found, so the next search begins after it.
  for (size_t bar; (bar = input.find('|', start)) != std::string_view::npos; start = bar + 1) {
    out.push_back(H(input.substr(start, bar - start)));
  }
  out.push_back(H(input.substr(start)));
  return out;
}

// Looks up the registered type by its full name and makes a fresh record of it. The EXPECT names
// the short record in its message when the lookup fails.
AnyRecord New(const char* record) {
  const RecordType* t = FindRecord(std::string("dov.") + record);
  EXPECT_NE(t, nullptr) << record;
  return t->New();
}

// Both sides go through base::Hex, so the expected text may use spaces and repeats while the
// comparison and its failure message are in plain hex.
void Check(std::initializer_list<Encoding> cases) {
  for (const Encoding& c : cases) EXPECT_EQ(base::Hex(c.encode()), base::Hex(H(c.hex))) << c.what;
}

// Each case starts from a new record, so nothing carries over between cases. ASSERT_TRUE returns
// from this helper, so a piece that fails to decode ends the whole list, not just its own case.
void Check(std::initializer_list<Decoding> cases) {
  for (const Decoding& c : cases) {
    SCOPED_TRACE(std::string(c.record) + ": " + c.input);
    AnyRecord r = New(c.record);
    // Later pieces merge into what earlier ones left. Scalars and strings are replaced, repeated
    // fields grow and nested records merge field by field, as the cases below show.
    for (const std::string& piece : Pieces(c.input)) ASSERT_TRUE(r.Unmarshal(piece));
    EXPECT_EQ(r.String(), c.text);
    // Re-encoding checks that what was read, unknown fields included, writes back as again.
    EXPECT_EQ(base::Hex(*r.Marshal()), base::Hex(H(c.again)));
  }
}

// st keeps only the status of the last piece, because earlier statuses are overwritten without a
// check, so the failing bytes must come last. ASSERT_FALSE ends the list when a case decodes
// without error.
void Check(std::initializer_list<Failure> cases) {
  for (const Failure& c : cases) {
    SCOPED_TRACE(std::string(c.record) + ": " + c.input);
    AnyRecord r = New(c.record);
    base::Status st;
    for (const std::string& piece : Pieces(c.input)) st = r.Unmarshal(piece);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
    if (c.value) {
      // The comparison is with the fixed value, not its text, so it shows which file's error value
      // came back.
      EXPECT_TRUE(st.error() == c.value->get()) << "not the fixed value";
    }
    // r is not reset after the failure, so this shows partial results, such as a nested element
    // that was appended before its own bytes failed.
    if (c.kept) {
      EXPECT_EQ(r.String(), c.kept);
    }
  }
}

// Shorthand in the tables for the fixed value that truncated inputs report.
const ErrorValue* const kEOF = &ErrUnexpectedEOF;

class SchemasTest : public ::testing::Test {
 protected:
  // Init runs once for the whole suite, before any test calls New to look a record up by name.
  static void SetUpTestSuite() { ASSERT_TRUE(Init()); }
};

TEST_F(SchemasTest, Accounts) {
  // Zero and empty values are not written, so an empty request encodes to nothing. An empty
  // element of a repeated field still takes its key and a zero length, "0a 00", so the count of
  // members is kept.
  Check({
      {"create request", [] { return Enc(AccountsCreate_Req{.Name = "ab", .Managed = true}); }, "0a 02 61 62 18 01"},
      {"empty create request", [] { return Enc(AccountsCreate_Req{}); }, ""},
      {"update request", [] { return Enc(AccountsUpdate_Req{.ID = 5, .Name = "n", .Slug = "s"}); },
       "08 05 12 01 6e 1a 01 73"},
      {"ID -1", [] { return Enc(AccountsGetByID_Req{.ID = -1}); }, "08 ff*9 01"},
      {"one empty member", [] { return Enc(AccountsListMembers_Resp{.Members = {Membership{}}}); }, "0a 00"},
      {"no members", [] { return Enc(AccountsListMembers_Resp{}); }, ""},
  });
  // "18 02" reads as managed:true because any nonzero varint is true, and it writes back as "18
  // 01". When a string field comes twice, as in "0a 03 61 62 63 0a 01 7a", the last value, "z",
  // wins.
  Check({
      {"AccountsGetByID.Req", "08 ff*9 01", "id:-1", "08 ff*9 01"},
      {"AccountsListMembers.Resp", "0a 00", "members:{}", "0a 00"},
      {"AccountsListMembers.Resp", "", "", ""},
      // A wrapper has no field: all it reads is unknown.
      {"AccountsCreate", "0a 02 61 62", "1:\"ab\"", "0a 02 61 62"},
      {"AccountsCreate.Req", "18 02", "managed:true", "18 01"},
      {"AccountsGetBySlug.Req", "0a 03 61 62 63 0a 01 7a", "slug:\"z\"", "0a 01 7a"},
      {"AccountsUpdate.Req", "08 01 12 01 61 | 1a 01 62", "id:1 name:\"a\" slug:\"b\"", "08 01 12 01 61 1a 01 62"},
  });
  // A nested record names its own type in the message, "Membership", and an overflow inside a
  // member gives model's value rather than accounts'. "0a 0b 20 ff*10" is a member of 11 bytes:
  // key 20 and ten ff bytes, a varint that has not ended after ten bytes. A length of "ff*9 01" is
  // -1 as a signed 64-bit value, hence the negative length.
  Check({
      {"AccountsCreate.Req", "00", "proto: Req: illegal tag 0 (wire type 0)"},
      {"AccountsDeactivate.Req", "0c", "proto: Req: wiretype end group for non-group"},
      {"AccountsCreate", "00", "proto: AccountsCreate: illegal tag 0 (wire type 0)"},
      {"AccountsListMembers.Resp", "0c", "proto: Resp: wiretype end group for non-group"},
      {"AccountsListMembers.Resp", "0a 01 00", "proto: Membership: illegal tag 0 (wire type 0)", nullptr, "members:{}"},
      {"AccountsGetByID.Req", "0a", "proto: wrong wireType = 2 for field ID"},
      {"AccountsAddMember.Req", "10 00", "proto: wrong wireType = 0 for field Username"},
      // The member's text runs past its three bytes although the input goes on.
      {"AccountsListMembers.Resp", "0a 03 0a 05 61 62 63 64 65", "unexpected EOF", kEOF},
      {"AccountsListMembers.Resp", "0a 0b 20 ff*10", "proto: integer overflow", &ErrIntOverflowModel},
      {"AccountsGetByUser.Req", "10 ff*10", "proto: integer overflow", &ErrIntOverflowAccounts},
      {"AccountsGetBySlug.Req", "0a ff*9 01", "proto: negative length found during unmarshaling",
       &ErrInvalidLengthAccounts},
  });
}

TEST_F(SchemasTest, Apps) {
  // XXX_unrecognized bytes are written as given after the known fields, here "18 05" after field
  // 4. A present but empty AccountLimits writes "12 00", while one left out writes nothing.
  Check({
      {"filter with unknown bytes",
       [] { return Enc(AppFilter{.Limit = 10, .AfterSID = "app_x", .XXX_unrecognized = H("18 05")}); },
       "08 0a 22 05 61 70 70 5f 78 18 05"},
      {"an empty text and a",
       [] {
         // Each element of a repeated string is written, the empty one too, as its key and a zero
         // length.
         return Enc(PackageList{.Pkgs = {"", "a"}});
       },
       "0a 00 0a 01 61"},
      {"two empty apps",
       [] {
         // Two empty apps give two separate "0a 00" elements, and nothing merges them.
         return Enc(AppsList{.Apps = {App{}, App{}}});
       },
       "0a 00 0a 00"},
      {"one app", [] { return Enc(AppsList{.Apps = {App{.SID = "app_1", .Name = "n"}}}); },
       "0a 0a 12 05 61 70 70 5f 31 22 01 6e"},
      {"Int64 0", [] { return Enc(Int64{}); }, ""},
      {"Int64 -1", [] { return Enc(Int64{.Value = -1}); }, "08 ff*9 01"},
      {"empty limits", [] { return Enc(AppsSetLimitsByAccountReq{.AccountID = 7, .AccountLimits = AccountLimits{}}); },
       "08 07 12 00"},
      {"no limits", [] { return Enc(AppsSetLimitsByAccountReq{.AccountID = 7}); }, "08 07"},
      {"billing", [] { return Enc(ChangeBillingReq{.AccountID = 5, .SID = "app_x", .Product = "p"}); },
       "08 05 12 05 61 70 70 5f 78 1a 01 70"},
  });
  // In "12 02 08 03 12 02 50 01", two pieces of account_limits merge into one record, written back
  // once with length 4: "08 03 50 01".
  Check({
      // Field 3 is reserved: an unknown field, written back after the known ones.
      {"AppFilter", "08 01 18 05 22 01 7a", "limit:1 after_sid:\"z\" 3:5", "08 01 22 01 7a 18 05"},
      {"PackageList", "0a 00 0a 01 61", "pkgs:\"\" pkgs:\"a\"", "0a 00 0a 01 61"},
      {"PackageList", "0a 01 61 | 0a 01 62", "pkgs:\"a\" pkgs:\"b\"", "0a 01 61 0a 01 62"},
      {"AppsList", "0a 00 0a 00", "apps:{} apps:{}", "0a 00 0a 00"},
      {"Int64", "", "", ""},
      {"AppsSetLimitsByAccountReq", "12 02 08 03 12 02 50 01", "account_limits:{max_apps:3 allow_updates:true}",
       "12 04 08 03 50 01"},
  });
  // In "12 02 2a 00", key 2a is field 5 with wire type 2 inside the limits, where a varint is
  // expected, and the limits record already exists when that fails. "08 ff*10 01" is an 11-byte
  // varint, one byte longer than any 64-bit varint can be. "0a 01 61 0a 02 62" keeps the first
  // string and fails on the second, whose length 2 runs past the one byte left.
  Check({
      {"AppsSetLimitsByAccountReq", "12 02 2a 00", "proto: wrong wireType = 2 for field AllowBuildMSI", nullptr,
       "account_limits:{}"},
      {"AppsCountPaidReq", "08 ff*10 01", "proto: integer overflow", &ErrIntOverflowApps},
      {"AppFilter", "1a 01", "unexpected EOF", kEOF},
      {"PackageList", "08 01", "proto: wrong wireType = 0 for field Pkgs"},
      {"PackageList", "0a 01 61 0a 02 62", "unexpected EOF", kEOF, "pkgs:\"a\""},
      {"AppsList", "0a 01 00", "proto: App: illegal tag 0 (wire type 0)", nullptr, "apps:{}"},
  });
}

TEST_F(SchemasTest, Creds) {
  // Created is a nested Timestamp. "22 02 08 0a" is field 4 holding seconds 10, and a present zero
  // Timestamp still writes "22 00".
  Check({
      {"credential",
       [] { return Enc(Cred{.ID = 1, .SID = "cred_1", .AccountID = 2, .Created = Timestamp{.Seconds = 10}}); },
       "08 01 12 06 63 72 65 64 5f 31 18 02 22 02 08 0a"},
      {"with digest and token", [] { return Enc(Cred{.ID = 1, .TokenHash = "h", .Token = "t"}); },
       "08 01 2a 01 68 32 01 74"},
      {"present zero Created", [] { return Enc(Cred{.ID = 1, .Created = Timestamp{}}); }, "08 01 22 00"},
      {"empty credential", [] { return Enc(Cred{}); }, ""},
      {"list",
       [] {
         // Cred{} gives the element "0a 00" and Cred{.ID = 1} gives "0a 02 08 01", in list order.
         return Enc(CredsList{.Creds = {Cred{}, Cred{.ID = 1}}});
       },
       "0a 00 0a 02 08 01"},
      {"filter", [] { return Enc(CredFilter{.Limit = 20, .AccountID = 3, .After = 41}); }, "08 14 10 03 18 29"},
      {"after -1", [] { return Enc(CredFilter{.After = -1}); }, "18 ff*9 01"},
      {"delete", [] { return Enc(DeleteCredReq{.AccountID = 3, .SID = "cred_1"}); }, "08 03 12 06 63 72 65 64 5f 31"},
      {"token", [] { return Enc(AuthCred{.Token = "t"}); }, "0a 01 74"},
      {"no token", [] { return Enc(AuthCred{}); }, ""},
  });
  // Two Created pieces merge into seconds:10 nanos:5, rewritten as a single Created of length 4.
  // "08 14 08 15" keeps the last limit, 21 (0x15).
  Check({
      {"Cred", "22 00", "created:{}", "22 00"},
      {"Cred", "22 02 08 0a 22 02 10 05", "created:{seconds:10 nanos:5}", "22 04 08 0a 10 05"},
      {"CredsList", "0a 00 0a 00", "creds:{} creds:{}", "0a 00 0a 00"},
      {"CredFilter", "08 14 08 15", "limit:21", "08 15"},
      {"AuthCred", "28 05", "5:5", "28 05"},
  });
  // "12 80*9 01" is a length of 2^63. The nine 80 bytes add nothing and the final 01 lands on bit
  // 63, which is negative as a signed value. Timestamp errors carry common's overflow value, not
  // that of creds.
  Check({
      {"Cred", "22 02 00 01", "proto: Timestamp: illegal tag 0 (wire type 0)", nullptr, "created:{}"},
      // The length is checked before the Timestamp is made.
      {"Cred", "22 03 08 80", "unexpected EOF", kEOF, ""},
      {"Cred", "0a 00", "proto: wrong wireType = 2 for field ID"},
      {"Cred", "22 01 0a", "proto: wrong wireType = 2 for field Seconds"},
      {"Cred", "22 0b 08 ff*10", "proto: integer overflow", &ErrIntOverflowCommon},
      {"DeleteCredReq", "12 80*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthCreds},
      {"AuthCred", "0a 05 61", "unexpected EOF", kEOF},
      {"AuthCred", "08 00", "proto: wrong wireType = 0 for field Token"},
  });
}

TEST_F(SchemasTest, Limits) {
  // 300 encodes as "ac 02". Its low seven bits, 0x2c, with the continuation bit give 0xac, and 300
  // >> 7 is 2.
  Check({
      {"account 300", [] { return Enc(LimitsGetReq{.AccountID = 300}); }, "08 ac 02"},
      {"account -1", [] { return Enc(LimitsGetReq{.AccountID = -1}); }, "08 ff*9 01"},
      {"account 0", [] { return Enc(LimitsGetReq{}); }, ""},
      {"empty limits", [] { return Enc(LimitsSetReq{.AccountID = 7, .Limits = AccountLimits{}}); }, "08 07 12 00"},
      {"limits",
       [] { return Enc(LimitsSetReq{.AccountID = 7, .Limits = AccountLimits{.MaxApps = 3, .AllowUpdates = true}}); },
       "08 07 12 04 08 03 50 01"},
      {"limits and unknown bytes",
       [] { return Enc(LimitsSetReq{.Limits = AccountLimits{.MaxApps = 3}, .XXX_unrecognized = H("18 01")}); },
       "12 02 08 03 18 01"},
  });
  // A nested record stays present even when its fields are zero. "12 02 08 00" decodes max_apps 0,
  // which the text form and the encoding both drop, leaving "limits:{}" and "12 00". "50 05" sets
  // allow_updates, which is written back as 1.
  Check({
      {"LimitsGetReq", "10 01", "2:1", "10 01"},
      {"LimitsSetReq", "12 02 08 03 12 02 50 01", "limits:{max_apps:3 allow_updates:true}", "12 04 08 03 50 01"},
      {"LimitsSetReq", "12 02 08 05 | 12 02 10 01", "limits:{max_apps:5 max_releases:1}", "12 04 08 05 10 01"},
      {"LimitsSetReq", "12 02 50 05", "limits:{allow_updates:true}", "12 02 50 01"},
      {"LimitsSetReq", "12 02 08 00", "limits:{}", "12 00"},
  });
  // "12 03 08 01" stores nothing, so kept is empty, because the length 3 claims more than the two
  // bytes that follow. "08 ff*10 01" gives limits' own overflow value.
  Check({
      {"LimitsGetReq", "0a 00", "proto: wrong wireType = 2 for field AccountID"},
      {"LimitsSetReq", "12 02 2a 00", "proto: wrong wireType = 2 for field AllowBuildMSI", nullptr, "limits:{}"},
      {"LimitsSetReq", "12 03 08 01", "unexpected EOF", kEOF, ""},
      {"LimitsSetReq", "08 ff*10 01", "proto: integer overflow", &ErrIntOverflowLimits},
  });
}

TEST_F(SchemasTest, Zezov) {
  // An enum set to -1 is written like an int64, in ten bytes. The zero value of each field is left
  // out, so an empty user encodes to nothing.
  Check({
      {"user", [] { return Enc(User{.ID = 1, .Name = "u1", .DefaultAccountID = 2}); }, "08 01 1a 02 75 31 28 02"},
      {"empty user", [] { return Enc(User{}); }, ""},
      {"provider", [] { return Enc(Provider{.Name = Provider_GITHUB, .UserId = 7, .Login = "dev"}); },
       "08 01 10 07 1a 03 64 65 76"},
      {"provider -1", [] { return Enc(Provider{.Name = static_cast<Provider_Name>(-1)}); }, "08 ff*9 01"},
      {"user and provider",
       [] { return Enc(UserAccount{.User = User{.ID = 5}, .Provider = Provider{.Name = Provider_GITHUB}}); },
       "0a 02 08 05 1a 02 08 01"},
      {"empty account", [] { return Enc(UserAccount{.Account = Account{}}); }, "12 00"},
      {"subscription", [] { return Enc(UpsertSub{.AccountID = 3, .App = "a", .Delete = true}); },
       "08 03 12 01 61 28 01"},
      {"subscription kept", [] { return Enc(UpsertSub{.AccountID = 3}); }, "08 03"},
      {"token and password", [] { return Enc(ChangePasswordRequest{.Token = "t", .Password = "p"}); },
       "0a 01 74 12 01 70"},
  });
  // 8 is "08 01" for the id (two bytes), "1a 02 75 31" for the name (four) and "28 02" for the
  // default account (two).
  EXPECT_EQ((User{.ID = 1, .Name = "u1", .DefaultAccountID = 2}).Size(), 8u);
  // "08 81 80 80 80 10" is 1 + 2^32. The enum keeps its low 32 bits, 1, which prints as GITHUB and
  // writes back as "08 01". An enum value with no name, such as 7, prints as its number. "28 80
  // 02" is 256, nonzero, so delete is true.
  Check({
      {"User", "30 05 08 01", "id:1 6:5", "08 01 30 05"},
      {"Provider", "08 81 80 80 80 10", "name:GITHUB", "08 01"},
      {"Provider", "08 07", "name:7", "08 07"},
      {"UserAccount", "0a 02 08 05 0a 04 1a 02 78 79", "user:{id:5 name:\"xy\"}", "0a 06 08 05 1a 02 78 79"},
      {"UpsertSub", "28 80 02", "delete:true", "28 01"},
      {"ChangePasswordRequest", "1a 00", "3:\"\"", "1a 00"},
  });
  // Within UserAccount, an overflow in the nested Account gives model's value, and one in the
  // nested User gives this file's, ErrIntOverflowZezov.
  Check({
      {"UserAccount", "12 01 00", "proto: Account: illegal tag 0 (wire type 0)", nullptr, "account:{}"},
      {"UserAccount", "12 05 08", "unexpected EOF", kEOF},
      {"UserAccount", "1a 01 0c", "proto: Provider: wiretype end group for non-group"},
      {"UserAccount", "12 0b 08 ff*10", "proto: integer overflow", &ErrIntOverflowModel},
      {"UserAccount", "0a 0b 08 ff*10", "proto: integer overflow", &ErrIntOverflowZezov},
      {"PasswordReset", "08 00", "proto: wrong wireType = 0 for field Token"},
      {"PasswordResetRequest", "0a 05 61", "unexpected EOF", kEOF},
      {"User", "00", "proto: User: illegal tag 0 (wire type 0)"},
      {"User", "2a 00", "proto: wrong wireType = 2 for field DefaultAccountID"},
      {"User", "12 80*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthZezov},
  });
}

TEST_F(SchemasTest, Assets) {
  // ReleaseState_draft writes nothing, as a zero value would, while building writes "20 01". In
  // the three-asset list the empty middle asset still writes "0a 00", so the order and the count
  // survive.
  Check({
      {"state draft", [] { return Enc(CreateAsset{.ExpectedReleaseState = ReleaseState_draft}); }, ""},
      {"state building", [] { return Enc(CreateAsset{.AccountID = 1, .ExpectedReleaseState = ReleaseState_building}); },
       "18 01 20 01"},
      {"spec", [] { return Enc(AssetSpec{.OS = OS_linux, .Arch = Arch_amd64}); }, "10 03 18 02"},
      {"spec OS -1", [] { return Enc(AssetSpec{.OS = static_cast<OS>(-1)}); }, "10 ff*9 01"},
      {"empty asset", [] { return Enc(AssetAndRelease{.Asset = Asset{}}); }, "0a 00"},
      {"empty request", [] { return Enc(AssetsCheckForUpdateCacheKey{.Req = AssetsCheckForUpdateReq{}}); }, "0a 00"},
      {"three assets, the middle one empty",
       [] {
         return Enc(AssetsList{.Assets = {Asset{.ID = 1}, Asset{}, Asset{.ID = 2}}});
       },
       "0a 02 08 01 0a 00 0a 02 08 02"},
      {"update check",
       [] {
         // The bytes give the enum numbers used: OS_windows and Arch_i386 are 1, and GoARM_arm7 is
         // 3.
         return Enc(AssetsCheckForUpdateReq{.AppSID = "a",
                                            .ChannelName = "c",
                                            .OS = OS_windows,
                                            .Arch = Arch_i386,
                                            .GoARM = GoARM_arm7,
                                            .TargetVersion = "t",
                                            .CurrentVersion = "v",
                                            .CurrentSha256 = "s"});
       },
       "0a 01 61 12 01 63 18 01 20 01 28 03 32 01 74 3a 01 76 42 01 73"},
  });
  // A nested asset of 203 bytes takes a two-byte length.
  CreateAsset big{.Asset = Asset{.Checksum = std::string(200, 'c')}};
  // 203 is the key 0a, the length 200 written in two bytes as "c8 01", and the 200 bytes.
  EXPECT_EQ(big.Asset->Size(), 203u);
  // 206 adds the key 0a and the two-byte length of 203 to the nested 203 bytes.
  EXPECT_EQ(big.Size(), 206u);
  // 203 is 0xcb. Its low seven bits, 0x4b, plus the continuation bit give cb, and 203 >> 7 leaves
  // 01.
  EXPECT_EQ(base::Hex(Enc(big).substr(0, 3)), "0acb01");
  // "1a 02 08 01 0a 00" is written back in field order, asset before old_asset. In the CreateAsset
  // pieces, the second release_sid replaces the first while account_id from the first piece stays.
  Check({
      {"AssetSpec", "10 ff*9 01", "os:-1", "10 ff*9 01"},
      // Field 1 of AssetSpec is undeclared.
      {"AssetSpec", "08 2a", "1:42", "08 2a"},
      {"AssetAndRelease", "0a 00", "asset:{}", "0a 00"},
      {"AssetsList", "0a 00 0a 02 08 01 | 0a 00 0a 02 08 01", "assets:{} assets:{id:1} assets:{} assets:{id:1}",
       "0a 00 0a 02 08 01 0a 00 0a 02 08 01"},
      {"CreateAsset", "12 01 61 18 05 | 12 01 62", "release_sid:\"b\" account_id:5", "12 01 62 18 05"},
      {"AssetsCheckForUpdateResp", "1a 02 08 01 0a 00", "asset:{} old_asset:{id:1}", "0a 00 1a 02 08 01"},
      // Unknown fields of every wire type, a group inside a group.
      {"AssetFilter", "2b 33 08 01 34 2c 08 05 29 01 02 03 04 05 06 07 08 2a 01 78 2d 01 02 03 04",
       "account_id:5 5{6{1:1}} 5:0x0807060504030201 5:\"x\" 5:0x04030201",
       "08 05 2b 33 08 01 34 2c 29 01 02 03 04 05 06 07 08 2a 01 78 2d 01 02 03 04"},
  });
  // Unknown bytes read by Unmarshal survive a later change to a known field. The encoding writes
  // OS, field 2, first and the unknown field 1 after it, although its number is lower.
  AssetSpec spec;
  ASSERT_TRUE(spec.Unmarshal(H("08 2a")));
  spec.OS = OS_linux;
  EXPECT_EQ(base::Hex(Enc(spec)), "1003082a");
  // "2e" is field 5 with wire type 6, which no field can have. "42 ff*9 01" gives field 8 a length
  // of -1.
  Check({
      {"AssetFilter", "0a 00", "proto: wrong wireType = 2 for field AccountID"},
      {"AddAssetsURL", "18 05", "proto: wrong wireType = 0 for field App"},
      {"AssetsCheckForUpdateReq", "42 ff*9 01", "proto: negative length found during unmarshaling",
       &ErrInvalidLengthAssets},
      {"AssetsCheckForUpdateReq", "40 00", "proto: wrong wireType = 0 for field CurrentSha256"},
      {"CreateAsset", "22 00", "proto: wrong wireType = 2 for field ExpectedReleaseState"},
      {"ScopedAsset", "00", "proto: ScopedAsset: illegal tag 0 (wire type 0)"},
      {"ScopedAsset", "0c", "proto: ScopedAsset: wiretype end group for non-group"},
      {"AssetFilter", "2e", "proto: illegal wireType 6"},
      {"AssetFilter", "12 05 61 62", "unexpected EOF", kEOF},
      {"AssetFilter", "12 ff*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthAssets},
      // A nested record of this file reports this file's values; an Asset those of model.proto.
      {"AssetsCheckForUpdateCacheKey", "0a 01 0c", "proto: AssetsCheckForUpdateReq: wiretype end group for non-group",
       nullptr, "req:{}"},
      {"AssetsCheckForUpdateCacheKey", "0a 0b 18 ff*10", "proto: integer overflow", &ErrIntOverflowAssets},
      {"CreateAsset", "0a 01 0c", "proto: Asset: wiretype end group for non-group"},
      {"AssetsList", "0a 0b 08 ff*10", "proto: integer overflow", &ErrIntOverflowModel},
  });
}

TEST_F(SchemasTest, Channels) {
  // In "0a 02 1a 00" the outer element holds one ChannelURLs whose latest_release holds one empty
  // ChannelAssetURLs, three levels in four bytes. In the full answer the first ChannelURLs takes
  // 16 bytes, 0x10: 4 for the channel, 3 for the page, 7 and 2 for the two asset URL records.
  Check({
      {"windows", [] { return Enc(ChannelAssetURLs{.OS = OS_windows}); }, "08 01"},
      {"unlisted -1", [] { return Enc(ChannelFilter{.Unlisted = static_cast<UnlistedFilter>(-1)}); }, "10 ff*9 01"},
      {"three levels",
       [] { return Enc(GetChannelURLsResp{.ChannelUrls = {ChannelURLs{.LatestRelease = {ChannelAssetURLs{}}}}}); },
       "0a 02 1a 00"},
      {"full answer",
       [] {
         return Enc(GetChannelURLsResp{
             .ChannelUrls = {
                 ChannelURLs{.Channel = Channel{.ID = 1},
                             .DownloadPage = "p",
                             .LatestRelease = {ChannelAssetURLs{.OS = OS_linux, .URL = "u"}, ChannelAssetURLs{}}},
                 ChannelURLs{}}});
       },
       "0a 10 0a 02 08 01 12 01 70 1a 05 08 03 2a 01 75 1a 00 0a 00"},
      {"listed and reserved 1",
       [] { return Enc(ChannelFilter{.Unlisted = UnlistedFilter_listed, .XXX_unrecognized = H("08 01")}); },
       "10 02 08 01"},
  });
  // "10 82 80 80 80 10" is 2 + 2^32, cut to 2, which is listed. Keys 11 and 15 are unknown fixed64
  // and fixed32 values of field 2, printed as hex numbers read little-endian.
  Check({
      {"ChannelFilter", "10 ff*9 01", "unlisted:-1", "10 ff*9 01"},
      {"ChannelFilter", "10 82 80 80 80 10", "unlisted:listed", "10 02"},
      {"GetChannelURLsResp", "0a 00 0a 00", "channel_urls:{} channel_urls:{}", "0a 00 0a 00"},
      {"CreateChannel", "0a 02 08 07 0a 03 1a 01 78", "channel:{id:7 name:\"x\"}", "0a 05 08 07 1a 01 78"},
      {"GetChannelByName", "10 01", "2:1", "10 01"},
      {"ChannelsList", "11 01 02 03 04 05 06 07 08 15 01 02 03 04", "2:0x0807060504030201 2:0x04030201",
       "11 01 02 03 04 05 06 07 08 15 01 02 03 04"},
      {"ChannelsList", "13 1b 0c 1c", "2{3{}}", "13 1b 0c 1c"},
  });
  // In "f8 ff ff ff 7f" the key has all 32 field bits set and wire type 0, so read as a signed
  // 32-bit number the field is -1. "0a 02 12 05" keeps the channel element made before its string,
  // of length 5, ran past the input.
  Check({
      {"ChannelFilter", "12 00", "proto: wrong wireType = 2 for field Unlisted"},
      {"GetChannelByName", "08 01", "proto: wrong wireType = 0 for field Name"},
      {"GetChannel", "00", "proto: GetChannel: illegal tag 0 (wire type 0)"},
      {"GetChannel", "0c", "proto: GetChannel: wiretype end group for non-group"},
      {"ChannelFilter", "f8 ff ff ff 7f", "proto: ChannelFilter: illegal tag -1 (wire type 0)"},
      {"ChannelsList", "0a", "unexpected EOF", kEOF},
      {"ChannelsList", "0a 05 08", "unexpected EOF", kEOF},
      {"ChannelsList", "0a ff*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthChannels},
      {"ChannelsList", "ff*10 01", "proto: integer overflow", &ErrIntOverflowChannels},
      {"ChannelsList", "0a 02 12 05", "unexpected EOF", kEOF, "channels:{}"},
      {"ChannelsList", "0a 01 00", "proto: Channel: illegal tag 0 (wire type 0)", nullptr, "channels:{}"},
      {"GetChannelURLsResp", "0a 03 1a 01 0c", "proto: ChannelAssetURLs: wiretype end group for non-group", nullptr,
       "channel_urls:{latest_release:{}}"},
      {"ChannelsList", "11 01 02", "unexpected EOF", kEOF},
      {"ChannelsList", "13 08 01", "unexpected EOF", kEOF},
  });
}

TEST_F(SchemasTest, Releases) {
  // An account of -1 writes ten bytes, "ff*9 01". 12345 is "b9 60": 12345 & 0x7f is 0x39, which
  // with the continuation bit is 0xb9, and 12345 >> 7 is 96, 0x60. The unknown "f8 06 01" is
  // written after the known fields.
  Check({
      {"empty release, AppSID, account -1",
       [] { return Enc(CreateRelease{.Release = Release{}, .AppSID = "app_x", .AccountID = -1}); },
       "0a 00 12 05 61 70 70 5f 78 18 ff*9 01"},
      {"an empty release, then a full one",
       [] {
         // The empty first Release is still written as "0a 00", ahead of the full one.
         return Enc(ReleasesList{.Releases = {Release{}, Release{.ID = 5, .SID = "r"}}});
       },
       "0a 00 0a 05 08 05 12 01 72"},
      {"release, then its assets",
       [] {
         // The release is field 1, and each asset is a separate element of field 2, including the
         // empty one, "12 00".
         return Enc(ReleaseWithAssets{.Release = Release{.ID = 1}, .Assets = {Asset{.ID = 2}, Asset{}}});
       },
       "0a 02 08 01 12 02 08 02 12 00"},
      {"last element empty",
       [] {
         // The first element holds a present empty Release, "0a 02 0a 00". The second is entirely
         // empty, "0a 00".
         return Enc(ReleasesWithAssetsList{.Releases = {ReleaseWithAssets{.Release = Release{}}, ReleaseWithAssets{}}});
       },
       "0a 02 0a 00 0a 00"},
      {"filter", [] { return Enc(ReleaseFilter{.Limit = 20, .After = 12345, .AppSID = "app_x", .AccountID = 9}); },
       "08 14 10 b9 60 1a 05 61 70 70 5f 78 20 09"},
      {"unknown bytes last",
       [] { return Enc(GetRelease{.SID = "r", .AccountID = 2, .XXX_unrecognized = H("f8 06 01")}); },
       "0a 01 72 10 02 f8 06 01"},
      {"text of 200 bytes", [] { return Enc(GetRelease{.SID = std::string(200, 'x')}).substr(0, 4); }, "0a c8 01 78"},
  });
  // "f8 06 01" is key 888, which is 0x78 plus 6 << 7. Shifted right by three that is field 111
  // with wire type 0, printed "111:1" and moved after sid. "2b 08 01 2c" is an unknown group 5
  // holding field 1.
  Check({
      {"GetRelease", "f8 06 01 0a 01 72", "sid:\"r\" 111:1", "0a 01 72 f8 06 01"},
      {"GetRelease", "2b 08 01 2c", "5{1:1}", "2b 08 01 2c"},
      {"ReleasesList", "0a 00 0a 02 08 05 | 0a 00", "releases:{} releases:{id:5} releases:{}",
       "0a 00 0a 02 08 05 0a 00"},
      {"CreateRelease", "0a 02 08 07 0a 03 12 01 78", "release:{id:7 sid:\"x\"}", "0a 05 08 07 12 01 78"},
      {"CreateRelease", "0a 02 08 07 | 0a 03 12 01 78", "release:{id:7 sid:\"x\"}", "0a 05 08 07 12 01 78"},
  });
  // "04" is field 0 with the end-group wire type, and the message names the end group rather than
  // the illegal tag, so that check comes first. "f9 ff ff ff 7f" is field -1 with wire type 1. In
  // the ReleasesList case, the second release is stored with id 6 before its sid, of length 9,
  // runs past the input.
  Check({
      {"GetRelease", "08 01", "proto: wrong wireType = 0 for field SID"},
      {"GetRelease", "00", "proto: GetRelease: illegal tag 0 (wire type 0)"},
      {"GetRelease", "0c", "proto: GetRelease: wiretype end group for non-group"},
      {"GetRelease", "04", "proto: GetRelease: wiretype end group for non-group"},
      {"GetRelease", "0a 05 61 62", "unexpected EOF", kEOF},
      {"GetRelease", "0a ff*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthReleases},
      {"GetRelease", "10 ff*10 01", "proto: integer overflow", &ErrIntOverflowReleases},
      {"GetRelease", "4e", "proto: illegal wireType 6"},
      {"GetRelease", "f9 ff ff ff 7f", "proto: GetRelease: illegal tag -1 (wire type 1)"},
      {"ReleasesList", "0a 02 08 05 0a 04 08 06 12 09", "unexpected EOF", kEOF, "releases:{id:5} releases:{id:6}"},
      {"ReleasesList", "0a 01 0c", "proto: Release: wiretype end group for non-group"},
      {"ReleaseWithAssets", "12 01 0c", "proto: Asset: wiretype end group for non-group"},
      {"ReleasesList", "0a 0b 08 ff*10", "proto: integer overflow", &ErrIntOverflowModel},
      {"ReleasesWithAssetsList", "0a 03 0a 01 0c", "proto: Release: wiretype end group for non-group", nullptr,
       "releases:{release:{}}"},
  });
}

TEST_F(SchemasTest, Publishings) {
  // Seconds -1 inside Created takes 11 bytes, "0b": the key and the ten-byte varint. Unknown bytes
  // of a nested Timestamp are written inside it after seconds and counted in its length, 4.
  Check({
      {"ID and Created", [] { return Enc(Publishing{.ID = 1, .Created = Timestamp{.Seconds = 1}}); },
       "08 01 2a 02 08 01"},
      {"empty Created", [] { return Enc(Publishing{.Created = Timestamp{}}); }, "2a 00"},
      {"ID -1", [] { return Enc(Publishing{.ID = -1}); }, "08 ff*9 01"},
      {"Seconds -1", [] { return Enc(Publishing{.Created = Timestamp{.Seconds = -1}}); }, "2a 0b 08 ff*9 01"},
      {"Created with unknown bytes",
       [] { return Enc(Publishing{.Created = Timestamp{.Seconds = 1, .XXX_unrecognized = H("18 01")}}); },
       "2a 04 08 01 18 01"},
      {"brew",
       [] {
         return Enc(PublishingsEnqueueBrewReq{.ChannelID = 1, .ReleaseID = 2, .ChannelSID = "c", .ReleaseSID = "r"});
       },
       "08 01 10 02 1a 01 63 22 01 72"},
      {"create", [] { return Enc(CreatePublishing{.ReleaseSID = "r", .ChannelName = "stable", .AccountID = 300}); },
       "0a 01 72 12 06 73 74 61 62 6c 65 18 ac 02"},
  });
  // A present empty Created takes two bytes, its key and a zero length.
  EXPECT_EQ((Publishing{.Created = Timestamp{}}).Size(), 2u);
  // "08 05 08 07" keeps the last id, 7. "12 01 61 08 01" is written back with id before sid.
  Check({
      {"Publishing", "2a 00", "created:{}", "2a 00"},
      {"RevokePublishing", "0a 01 72 18 01", "release_sid:\"r\" 3:1", "0a 01 72 18 01"},
      {"Publishing", "2a 02 08 05 2a 02 10 07", "created:{seconds:5 nanos:7}", "2a 04 08 05 10 07"},
      {"Publishing", "08 05 08 07", "id:7", "08 07"},
      {"CreatePublishing", "0a 01 61 0a 01 62", "release_sid:\"b\"", "0a 01 62"},
      {"Publishing", "12 01 61 08 01", "id:1 sid:\"a\"", "08 01 12 01 61"},
      {"PublishingsEnqueueBrewReq", "08 09 22 01 78 | 10 05", "channel_id:9 release_id:5 release_sid:\"x\"",
       "08 09 10 05 22 01 78"},
      {"PublishingsEnqueueBrewReq", "2b 08 01 2c 10 02", "release_id:2 5{1:1}", "10 02 2b 08 01 2c"},
  });
  // ChannelSID, field 2, set after decoding, goes between release_sid (field 1) and the unknown
  // field 3, which stays last.
  RevokePublishing revoke;
  ASSERT_TRUE(revoke.Unmarshal(H("0a 01 72 18 01")));
  revoke.ChannelSID = "c";
  EXPECT_EQ(base::Hex(Enc(revoke)), base::Hex(H("0a 01 72 12 01 63 18 01")));
  // "08 ff" stores the seven bits read so far, 127, before the varint runs out. "32 ff*8 7f" is a
  // length of 2^63-1, which fits in a signed 64-bit value and is still reported as negative. With
  // "2f", field 5 and wire type 7, PublishingsEnqueueBrewReq has no field 5 and reports the
  // illegal wire type, while Publishing's field 5, Created, reports a wrong wire type.
  Check({
      {"Publishing", "2a 05 08 01", "unexpected EOF", kEOF, ""},
      {"Publishing", "2a 01 08", "unexpected EOF", kEOF, "created:{}"},
      {"Publishing", "2a 02 12 00", "proto: wrong wireType = 2 for field Nanos"},
      {"Publishing", "28 01", "proto: wrong wireType = 0 for field Created"},
      {"Publishing", "0a 00", "proto: wrong wireType = 2 for field ID"},
      {"CreatePublishing", "1a 00", "proto: wrong wireType = 2 for field AccountID"},
      {"Publishing", "00", "proto: Publishing: illegal tag 0 (wire type 0)"},
      {"Publishing", "0c", "proto: Publishing: wiretype end group for non-group"},
      {"PublishingsEnqueueBrewReq", "08 ff*10 01", "proto: integer overflow", &ErrIntOverflowPublishings},
      {"Publishing", "32 ff*8 7f", "proto: negative length found during unmarshaling", &ErrInvalidLengthPublishings},
      {"Publishing", "08 ff", "unexpected EOF", kEOF, "id:127"},
      {"PublishingsEnqueueBrewReq", "2f", "proto: illegal wireType 7"},
      {"Publishing", "2f", "proto: wrong wireType = 7 for field Created"},
      {"Publishing", "2a 03 0a 01 0c", "proto: wrong wireType = 2 for field Seconds"},
      {"Publishing", "2a 0b 10 ff*10", "proto: integer overflow", &ErrIntOverflowCommon},
  });
}

TEST_F(SchemasTest, Patches) {
  // 128 is the smallest length that takes two bytes, "80 01". An empty Patch is not written even
  // when set, unlike a present empty nested record.
  Check({
      {"empty spec", [] { return Enc(PatchesGetReq{.PatchSpec = PatchSpec{}}); }, "0a 00"},
      {"no spec", [] { return Enc(PatchesGetReq{}); }, ""},
      {"spec", [] { return Enc(PatchSpec{.OldAssetSID = "a", .NewAssetSID = "b", .PatchType = PatchType_bsdiff}); },
       "0a 01 61 12 01 62 18 01"},
      {"is computed?",
       [] { return Enc(PatchesIsComputedReq{.PatchSpec = PatchSpec{.PatchType = PatchType_bsdiff}, .AppSID = "x"}); },
       "0a 02 18 01 12 01 78"},
      {"computed", [] { return Enc(PatchesIsComputedResp{.IsComputed = true}); }, "08 01"},
      {"type -1", [] { return Enc(PatchSpec{.PatchType = static_cast<PatchType>(-1)}); }, "18 ff*9 01"},
      {"text of 128 bytes", [] { return Enc(PatchSpec{.OldAssetSID = std::string(128, 'o')}).substr(0, 4); },
       "0a 80 01 6f"},
      {"present empty patch", [] { return Enc(PatchesGetResp{.Patch = ""}); }, ""},
      {"patch", [] { return Enc(PatchesGetResp{.Patch = std::string("\x00\x01", 2)}); }, "0a 02 00 01"},
  });
  // "08 80 01" is 128, nonzero, so it reads as true. "08 00" reads as false and writes nothing.
  // When bytes come twice, as in "0a 01 61 0a 02 62 63", the second value replaces the first
  // rather than being appended.
  Check({
      {"PatchesIsComputedResp", "08 02", "is_computed:true", "08 01"},
      {"PatchesIsComputedResp", "08 80 01", "is_computed:true", "08 01"},
      {"PatchesIsComputedResp", "08 00", "", ""},
      {"PatchSpec", "18 ff*9 01", "patch_type:-1", "18 ff*9 01"},
      {"PatchesComputeResp", "08 01", "1:1", "08 01"},
      {"PatchSpec", "20 07 0a 01 61", "old_asset_sid:\"a\" 4:7", "0a 01 61 20 07"},
      {"PatchSpec", "23 24", "4{}", "23 24"},
      {"PatchesIsComputedReq", "0a 03 0a 01 61 0a 03 12 01 62", "patch_spec:{old_asset_sid:\"a\" new_asset_sid:\"b\"}",
       "0a 06 0a 01 61 12 01 62"},
      {"PatchesGetResp", "0a 01 61 0a 02 62 63", "patch:\"bc\"", "0a 02 62 63"},
      // Empty bytes, present or not, are not written, in the text form either.
      {"PatchesGetResp", "0a 00", "", ""},
  });
  // String prints a named PatchType by its name and any other value, negative or not, as its
  // decimal number.
  EXPECT_EQ(String(static_cast<PatchType>(-1)), "-1");
  EXPECT_EQ(String(static_cast<PatchType>(2)), "2");
  EXPECT_EQ(String(PatchType_bsdiff), "bsdiff");
  // "18 ff ff" stores 16383, the fourteen one-bits of the two bytes read, before the varint runs
  // out. "fa ff ff ff 7f" is field -1 with wire type 2.
  Check({
      {"PatchSpec", "26", "proto: illegal wireType 6"},
      {"PatchSpec", "1a 00", "proto: wrong wireType = 2 for field PatchType"},
      {"PatchSpec", "0c", "proto: PatchSpec: wiretype end group for non-group"},
      {"PatchSpec", "00", "proto: PatchSpec: illegal tag 0 (wire type 0)"},
      {"PatchSpec", "fa ff ff ff 7f", "proto: PatchSpec: illegal tag -1 (wire type 2)"},
      {"PatchSpec", "18 ff ff", "unexpected EOF", kEOF, "patch_type:16383"},
      {"PatchesGetResp", "0a 05 61", "unexpected EOF", kEOF},
      {"PatchesGetResp", "0a ff*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthPatches},
      {"PatchesGetResp", "08 00", "proto: wrong wireType = 0 for field Patch"},
      {"PatchesIsComputedResp", "08 ff*10", "proto: integer overflow", &ErrIntOverflowPatches},
      {"PatchesComputeResp", "0c", "proto: PatchesComputeResp: wiretype end group for non-group"},
      {"PatchesGetReq", "0a 01 0c", "proto: PatchSpec: wiretype end group for non-group", nullptr, "patch_spec:{}"},
  });
}

TEST_F(SchemasTest, DelayedJob) {
  // The payload bytes "\x00\x01" are written as they are, with length 2. An empty payload is left
  // out even when set.
  Check({
      {"empty event", [] { return Enc(ReleaseEvent{}); }, ""},
      {"event",
       [] {
         // Keys 0a to 32 are the six strings, fields 1 to 6, and 38 is the varint field 7.
         return Enc(ReleaseEvent{.Owner = "o",
                                 .Repo = "r",
                                 .TagName = "t",
                                 .ReleaseName = "n",
                                 .ReleaseBody = "b",
                                 .ReleaseTarballUrl = "u",
                                 .InstallationId = 5});
       },
       "0a 01 6f 12 01 72 1a 01 74 22 01 6e 2a 01 62 32 01 75 38 05"},
      {"installation -1", [] { return Enc(ReleaseEvent{.InstallationId = -1}); }, "38 ff*9 01"},
      {"owner of 200 bytes", [] { return Enc(ReleaseEvent{.Owner = std::string(200, 'o')}).substr(0, 4); },
       "0a c8 01 6f"},
      {"method and payload", [] { return Enc(QueuedMethod{.Method = "m", .Payload = std::string("\x00\x01", 2)}); },
       "0a 01 6d 12 02 00 01"},
      {"present empty payload", [] { return Enc(QueuedMethod{.Payload = ""}); }, ""},
  });
  // 11 is the key byte plus the ten-byte varint of -1.
  EXPECT_EQ((ReleaseEvent{.InstallationId = -1}).Size(), 11);
  // In "12 02 01 02 12 01 03" the second payload replaces the first and prints as the octal escape
  // "\003". In "43 08 01 44", 0x43 opens group 8 and 0x44 closes it, and "43 4b 08 01 4c 44" nests
  // group 9 inside. Keys 41, 45 and 42 are fixed64, fixed32 and length-delimited values of field
  // 8.
  Check({
      {"ReleaseEvent", "0a 01 6f 12 01 72 1a 01 74 22 01 6e 2a 01 62 32 01 75 38 05",
       "owner:\"o\" repo:\"r\" tag_name:\"t\" release_name:\"n\" release_body:\"b\" "
       "release_tarball_url:\"u\" installation_id:5",
       "0a 01 6f 12 01 72 1a 01 74 22 01 6e 2a 01 62 32 01 75 38 05"},
      {"ReleaseEvent", "38 ff*9 01", "installation_id:-1", "38 ff*9 01"},
      {"QueuedMethod", "12 02 01 02 12 01 03", "payload:\"\\003\"", "12 01 03"},
      // Unknown fields are dropped: groups nested, or closed by the end key of another number.
      {"ReleaseEvent", "40 07 0a 01 61", "owner:\"a\"", "0a 01 61"},
      {"ReleaseEvent", "43 08 01 44 0a 01 61", "owner:\"a\"", "0a 01 61"},
      {"ReleaseEvent", "43 4b 08 01 4c 44 0a 01 61", "owner:\"a\"", "0a 01 61"},
      {"ReleaseEvent", "43 08 01 1c 0a 01 61", "owner:\"a\"", "0a 01 61"},
      {"ReleaseEvent", "41 01 02 03 04 05 06 07 08 45 01 02 03 04 42 01 78", "", ""},
      {"ReleaseEvent", "0a 01 61 0a 01 62", "owner:\"b\"", "0a 01 62"},
      {"ReleaseEvent", "38 01 38 02", "installation_id:2", "38 02"},
      {"ReleaseEvent", "0a 04 6b 65 65 70 38 09 | 12 01 72", "owner:\"keep\" repo:\"r\" installation_id:9",
       "0a 04 6b 65 65 70 12 01 72 38 09"},
      {"QueuedMethod", "1a 01 78 0a 01 6d", "method:\"m\"", "0a 01 6d"},
  });
  // "0b" is field 1, the Owner string, with the start-group wire type, and it is reported as a
  // wrong wire type. In "43 47 44", the 0x47 inside group 8 carries wire type 7. "80*10 01"
  // overflows as a key, after "0a" as a length and after "38" as a value, and all three give this
  // file's value. "38 05 38 ff ff" overwrites the earlier 5 with the partial 16383.
  Check({
      {"ReleaseEvent", "43 08 01", "unexpected EOF", kEOF},
      {"ReleaseEvent", "08 01", "proto: wrong wireType = 0 for field Owner"},
      {"ReleaseEvent", "0b", "proto: wrong wireType = 3 for field Owner"},
      {"ReleaseEvent", "3a 00", "proto: wrong wireType = 2 for field InstallationId"},
      {"QueuedMethod", "10 00", "proto: wrong wireType = 0 for field Payload"},
      {"ReleaseEvent", "0c", "proto: ReleaseEvent: wiretype end group for non-group"},
      {"QueuedMethod", "0c", "proto: QueuedMethod: wiretype end group for non-group"},
      {"ReleaseEvent", "02 00", "proto: ReleaseEvent: illegal tag 0 (wire type 2)"},
      {"QueuedMethod", "00", "proto: QueuedMethod: illegal tag 0 (wire type 0)"},
      {"ReleaseEvent", "43 47 44", "proto: illegal wireType 7"},
      {"ReleaseEvent", "46", "proto: illegal wireType 6"},
      {"ReleaseEvent", "80*10 01", "proto: integer overflow", &ErrIntOverflowDelayedJob},
      {"ReleaseEvent", "0a 80*10 01", "proto: integer overflow", &ErrIntOverflowDelayedJob},
      {"ReleaseEvent", "38 80*10 01", "proto: integer overflow", &ErrIntOverflowDelayedJob},
      {"ReleaseEvent", "38 05 38 ff ff", "unexpected EOF", kEOF, "installation_id:16383"},
      {"ReleaseEvent", "0a ff*9 01", "proto: negative length found during unmarshaling", &ErrInvalidLengthDelayedJob},
      {"ReleaseEvent", "0a 05 61", "unexpected EOF", kEOF},
      {"ReleaseEvent", "0a ff*8 7f", "proto: negative length found during unmarshaling", &ErrInvalidLengthDelayedJob},
      {"ReleaseEvent", "42 ff*8 7f", "proto: negative length found during unmarshaling", &ErrInvalidLengthDelayedJob},
      {"ReleaseEvent", "43 12 ff*8 7f 44", "proto: negative length found during unmarshaling",
       &ErrInvalidLengthDelayedJob},
      {"ReleaseEvent", "41 01 02", "unexpected EOF", kEOF},
  });
}

}  // namespace
}  // namespace dov
