/*
 * Checks what Init leaves behind: the Arch and ArchiveFormat aliases in both tables and through
 * the registry, the enumeration tables, and the registered files, enumerations, records and map
 * entry in start-up order. It also checks the decoding error values, the gzipped schemas and index
 * paths that Descriptor and EnumDescriptor give, Gunzip on damaged input, and refusal of second
 * registrations. Init runs once for the suite before any test, and kFiles is the expected start-up
 * order that RegisteredNamesInOrder compares against the registry, record by record.
 */
#include "lib/dov/init.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/dov/accounts.pb.h"
#include "lib/dov/apps.pb.h"
#include "lib/dov/assets.pb.h"
#include "lib/dov/builds.pb.h"
#include "lib/dov/channels.pb.h"
#include "lib/dov/common.pb.h"
#include "lib/dov/creds.pb.h"
#include "lib/dov/delayed_job.pb.h"
#include "lib/dov/limits.pb.h"
#include "lib/dov/model.pb.h"
#include "lib/dov/patches.pb.h"
#include "lib/dov/publishings.pb.h"
#include "lib/dov/registry.h"
#include "lib/dov/releases.pb.h"
#include "lib/dov/tasks.pb.h"
#include "lib/dov/zezov.pb.h"

namespace dov {
namespace {

class InitTest : public ::testing::Test {
 protected:
  // Init is asserted once for the whole suite; the test of a second call checks that it changes
  // nothing.
  static void SetUpTestSuite() { ASSERT_TRUE(Init()); }
};

TEST_F(InitTest, AliasesAfterStartUp) {
  // Value 1 maps to the toolchain spelling 386, while both 386 and the schema's i386 map back to
  // 1.
  EXPECT_EQ(Arch_name.at(1), "386");
  EXPECT_EQ(Arch_value.at("386"), 1);
  EXPECT_EQ(Arch_value.at("i386"), 1);
  // ArchiveFormat gains tar.gz only as an input alias; the name of value 2 stays tgz.
  EXPECT_EQ(ArchiveFormat_value.at("tgz"), 2);
  EXPECT_EQ(ArchiveFormat_value.at("tar.gz"), 2);
  EXPECT_EQ(ArchiveFormat_name.at(2), "tgz");
  // String falls back to the decimal number for a value with no name, negative ones included, as
  // the OS and BuildState cases show.
  EXPECT_EQ(String(Arch_i386), "386");
  EXPECT_EQ(String(static_cast<OS>(8)), "8");
  EXPECT_EQ(String(static_cast<OS>(-3)), "-3");
  EXPECT_EQ(String(BuildState_finished), "finished");
  EXPECT_EQ(String(static_cast<BuildState>(7)), "7");

  // The registry holds the tables themselves, so it sees the aliases too.
  const EnumType* arch = FindEnum("dov.Arch");
  ASSERT_NE(arch, nullptr);
  // Pointer equality: the registry refers to Arch_value itself, not a copy, which is why aliases
  // added after registration reach it.
  EXPECT_EQ(arch->values, &Arch_value);
  EXPECT_EQ(arch->values->at("386"), 1);
  EXPECT_EQ(FindEnum("dov.ArchiveFormat")->values->at("tar.gz"), 2);
  // A second Init changes nothing.
  ASSERT_TRUE(Init());
  // 14 is the 13 schema names plus the 386 alias, and the count is unchanged after the second
  // Init.
  EXPECT_EQ(Arch_value.size(), 14u);
}

TEST_F(InitTest, TablesAsTheSchemaGivesThem) {
  struct Case {
    const char* name;
    size_t names;
    std::vector<std::pair<int32_t, const char*>> some;
  };
  // Each case gives the size of the name table and a few value-name pairs; the size counts named
  // values, not the highest value.
  const Case cases[] = {
      {"dov.OS", 12, {{0, "OSUdef"}, {7, "solaris"}, {9, "plan9"}, {12, "openbsd"}}},
      {"dov.Arch", 13, {{0, "ArchUdef"}, {1, "386"}, {12, "s390x"}}},
      {"dov.GoARM", 5, {{0, "GoARMUdef"}, {3, "arm7"}}},
      {"dov.ArchiveFormat", 9, {{0, "ArchiveFormatUdef"}, {2, "tgz"}, {8, "nupkg"}}},
      {"dov.ReleaseState", 4, {{0, "draft"}, {3, "revoked"}}},
      {"dov.BuildState", 2, {{0, "started"}, {1, "finished"}}},
      {"dov.Codes", 2, {{0, "zero"}, {11, "must_upgrade"}}},
      {"dov.UnlistedFilter", 3, {{0, "all"}, {1, "unlisted"}, {2, "listed"}}},
      {"dov.Provider_Name", 2, {{0, "UNKNOWN"}, {1, "GITHUB"}}},
      {"dov.PatchType", 2, {{0, "none"}, {1, "bsdiff"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EnumType* e = FindEnum(c.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->names->size(), c.names);
    for (auto [v, n] : c.some) EXPECT_EQ(e->names->at(v), n);
  }
  // OS has 12 names over values 0 to 12, so one value, 8, has none.
  EXPECT_EQ(OS_name.count(8), 0u);
}

TEST_F(InitTest, ErrorValuesAreDistinct) {
  const base::Error& common = ErrIntOverflowCommon;
  const base::Error& model = ErrIntOverflowModel;
  EXPECT_EQ(common.message(), "proto: integer overflow");
  EXPECT_EQ(common.message(), model.message());
  EXPECT_FALSE(common == model);
  EXPECT_FALSE(common.Is(model));
  EXPECT_EQ(ErrInvalidLengthBuilds.get().message(), "proto: negative length found during unmarshaling");
  EXPECT_EQ(ErrUnexpectedEndOfGroupTasks.get().message(), "proto: unexpected end of group");
  EXPECT_EQ(ErrUnexpectedEOF.get().message(), "unexpected EOF");
}

// The fifteen files in start-up order (zezov ninth, not in the order of the names), each with its
// enumerations and its records in registration order.
struct File {
  const char* name;
  std::vector<std::string> enums;
  std::vector<std::string> records;
};
// The records per file add up to 106 and the enumerations to 10, the totals checked below.
const File kFiles[] = {
    {"accounts.proto",
     {},
     {"AccountsCreate",
      "AccountsCreate.Req",
      "AccountsGetByID",
      "AccountsGetByID.Req",
      "AccountsGetBySlug",
      "AccountsGetBySlug.Req",
      "AccountsGetByUser",
      "AccountsGetByUser.Req",
      "AccountsGetDefaultForUser",
      "AccountsGetDefaultForUser.Req",
      "AccountsListMembers",
      "AccountsListMembers.Req",
      "AccountsListMembers.Resp",
      "AccountsAddMember",
      "AccountsAddMember.Req",
      "AccountsDeleteMember",
      "AccountsDeleteMember.Req",
      "AccountsUpdate",
      "AccountsUpdate.Req",
      "AccountsDeactivate",
      "AccountsDeactivate.Req"}},
    {"apps.proto",
     {},
     {"Int64", "PackageList", "AppsList", "AppFilter", "AppsCountPaidReq", "AppsSetLimitsByAccountReq",
      "ChangeBillingReq"}},
    {"assets.proto",
     {},
     {"AssetsList", "CreateAsset", "ScopedAsset", "AssetAndRelease", "AssetFilter", "AssetSpec", "AddAssetsURL",
      "AssetsCheckForUpdateReq", "AssetsCheckForUpdateCacheKey", "AssetsCheckForUpdateResp"}},
    {"builds.proto",
     {"BuildState"},
     {"Build", "CloudBuildPath", "CloudBuild", "CloudBuildList", "BuildFilter", "BuildList", "CreateBuild", "TaskList",
      "Task"}},
    {"channels.proto",
     {"UnlistedFilter"},
     {"ChannelsList", "GetChannelURLs", "GetChannelURLsResp", "ChannelURLs", "ChannelAssetURLs", "CreateChannel",
      "GetChannelByName", "ChannelFilter", "ListChannelByRelease", "GetChannel", "AddChannelsURL"}},
    {"common.proto", {"Codes"}, {"Timestamp", "Empty"}},
    {"creds.proto", {}, {"Cred", "CredsList", "CredFilter", "DeleteCredReq", "AuthCred"}},
    {"delayed_job.proto", {}, {"ReleaseEvent", "QueuedMethod"}},
    {"zezov.proto",
     {"Provider_Name"},
     {"User", "Provider", "UserAccount", "UpsertSub", "PasswordReset", "PasswordResetRequest",
      "ChangePasswordRequest"}},
    {"limits.proto", {}, {"LimitsGetReq", "LimitsSetReq"}},
    {"model.proto",
     {"OS", "Arch", "GoARM", "ArchiveFormat", "ReleaseState"},
     {"App", "Account", "Membership", "AccountLimits", "Asset", "Channel", "Release"}},
    {"patches.proto",
     {"PatchType"},
     {"PatchesIsComputedReq", "PatchesIsComputedResp", "PatchesComputeReq", "PatchesComputeResp",
      "PatchesEnqueueComputeReq", "PatchesEnqueueComputeResp", "PatchesGetReq", "PatchesGetResp", "PatchSpec"}},
    {"publishings.proto", {}, {"Publishing", "CreatePublishing", "RevokePublishing", "PublishingsEnqueueBrewReq"}},
    {"releases.proto",
     {},
     {"ReleasesList", "CreateRelease", "GetRelease", "ReleaseFilter", "ReleaseWithAssets", "ReleasesWithAssetsList"}},
    {"tasks.proto", {}, {"PackageWorkItem", "PackageWorkItemResult", "HomebrewWorkItem", "BuildWorkItem"}},
};

TEST_F(InitTest, RegisteredNamesInOrder) {
  std::vector<std::string> files, enums, records;
  // Builds the expected flat lists by qualifying every name with the dov. prefix.
  for (const File& f : kFiles) {
    files.push_back(f.name);
    for (const std::string& e : f.enums) enums.push_back("dov." + e);
    for (const std::string& r : f.records) records.push_back("dov." + r);
  }
  std::vector<std::string> got_files, got_enums, got_records;
  // Files(), Enums() and Records() are compared in order, so a change of start-up order fails
  // here.
  for (const SchemaFile& f : Files()) got_files.push_back(f.name);
  for (const EnumType& e : Enums()) got_enums.push_back(e.name);
  for (const RecordType& r : Records()) got_records.push_back(r.name);
  EXPECT_EQ(got_files, files);
  EXPECT_EQ(got_enums, enums);
  EXPECT_EQ(got_records, records);
  EXPECT_EQ(Records().size(), 106u);
  EXPECT_EQ(Enums().size(), 10u);

  // Each record belongs to the file it is registered with.
  size_t i = 0;
  for (const File& f : kFiles) {
    // i walks Records() in step with kFiles, so this relies on the flat registration order checked
    // above.
    for (size_t j = 0; j < f.records.size(); j++, i++) {
      EXPECT_STREQ(Records()[i].info->file->name, f.name) << Records()[i].name;
    }
  }
  ASSERT_EQ(MapEntries().size(), 1u);
  EXPECT_EQ(MapEntries()[0].name, "dov.Asset.CompilerEntry");
  // The one map entry points at the Asset record info and sits at its field 12.
  EXPECT_EQ(MapEntries()[0].holder, &Asset::kInfo);
  EXPECT_EQ(MapEntries()[0].field_number, 12);
  // Nested records are registered under a dotted name while the C++ type joins with an underscore;
  // info->name keeps only the nested part.
  EXPECT_EQ(FindRecord("dov.AccountsCreate_Req"), nullptr);
  EXPECT_STREQ(FindRecord("dov.AccountsCreate.Req")->info->name, "Req");
  std::set<std::string> unique;
  // insert reports false for a name already seen, so any duplicate fails.
  for (const RecordType& r : Records()) EXPECT_TRUE(unique.insert(r.name).second) << r.name;
}

// Every decoding error value of the data model: three per file, two for delayed_job.proto.
TEST_F(InitTest, FortyFourErrorValues) {
  const ErrorValue* const values[] = {
      &ErrInvalidLengthAccounts,
      &ErrIntOverflowAccounts,
      &ErrUnexpectedEndOfGroupAccounts,
      &ErrInvalidLengthApps,
      &ErrIntOverflowApps,
      &ErrUnexpectedEndOfGroupApps,
      &ErrInvalidLengthAssets,
      &ErrIntOverflowAssets,
      &ErrUnexpectedEndOfGroupAssets,
      &ErrInvalidLengthBuilds,
      &ErrIntOverflowBuilds,
      &ErrUnexpectedEndOfGroupBuilds,
      &ErrInvalidLengthChannels,
      &ErrIntOverflowChannels,
      &ErrUnexpectedEndOfGroupChannels,
      &ErrInvalidLengthCommon,
      &ErrIntOverflowCommon,
      &ErrUnexpectedEndOfGroupCommon,
      &ErrInvalidLengthCreds,
      &ErrIntOverflowCreds,
      &ErrUnexpectedEndOfGroupCreds,
      &ErrInvalidLengthDelayedJob,
      &ErrIntOverflowDelayedJob,
      &ErrInvalidLengthZezov,
      &ErrIntOverflowZezov,
      &ErrUnexpectedEndOfGroupZezov,
      &ErrInvalidLengthLimits,
      &ErrIntOverflowLimits,
      &ErrUnexpectedEndOfGroupLimits,
      &ErrInvalidLengthModel,
      &ErrIntOverflowModel,
      &ErrUnexpectedEndOfGroupModel,
      &ErrInvalidLengthPatches,
      &ErrIntOverflowPatches,
      &ErrUnexpectedEndOfGroupPatches,
      &ErrInvalidLengthPublishings,
      &ErrIntOverflowPublishings,
      &ErrUnexpectedEndOfGroupPublishings,
      &ErrInvalidLengthReleases,
      &ErrIntOverflowReleases,
      &ErrUnexpectedEndOfGroupReleases,
      &ErrInvalidLengthTasks,
      &ErrIntOverflowTasks,
      &ErrUnexpectedEndOfGroupTasks,
  };
  // Fourteen files with three values each, plus delayed_job.proto with two, make 44.
  ASSERT_EQ(std::size(values), 44u);
  std::set<std::string> texts;
  for (size_t i = 0; i < std::size(values); i++) {
    // ready() shows the value was set in the first start-up phase.
    ASSERT_TRUE(values[i]->ready()) << i;
    texts.insert(values[i]->get().message());
    // Values with the same message must still compare unequal, so each file's errors can be told
    // apart.
    for (size_t j = 0; j < i; j++) EXPECT_FALSE(values[i]->get() == values[j]->get()) << i << " " << j;
  }
  EXPECT_EQ(texts, (std::set<std::string>{"proto: negative length found during unmarshaling", "proto: integer overflow",
                                          "proto: unexpected end of group"}));
  // delayed_job.proto, the file of reduced records, has no end-of-group value.
  for (const RecordType& r : Records()) {
    // Each record's file info carries the end-of-group value and whether unknown fields are kept;
    // delayed_job.proto has neither, and every other file has both.
    const internal::FileInfo& file = *r.info->file;
    bool reduced = std::string_view(file.name) == "delayed_job.proto";
    EXPECT_EQ(file.end_of_group == nullptr, reduced) << r.name;
    EXPECT_EQ(file.keep_unknown, !reduced) << r.name;
  }
  EXPECT_EQ(ErrInvalidLengthDelayedJob.get().message(), "proto: negative length found during unmarshaling");
  EXPECT_EQ(ErrIntOverflowDelayedJob.get().message(), "proto: integer overflow");
}

TEST_F(InitTest, DescriptorGivesTheRegisteredBytes) {
  Timestamp ts;
  // Descriptor gives the gzipped schema of the record's file and the index path of the record
  // inside it.
  auto [gz, path] = ts.Descriptor();
  const SchemaFile* common = FindFile("common.proto");
  ASSERT_NE(common, nullptr);
  // Equal data pointers show that the bytes are the registered ones, not a copy.
  EXPECT_EQ(gz.data(), common->gzipped.data());
  EXPECT_EQ(gz.size(), common->gzipped.size());
  // The path indexes the file's top-level records in registration order: Timestamp is 0 and Empty
  // 1 in common.proto, and Release is 6 in model.proto.
  EXPECT_EQ(path, std::vector<int>{0});
  EXPECT_EQ(Empty().Descriptor().second, std::vector<int>{1});
  EXPECT_EQ(Release().Descriptor().second, std::vector<int>{6});
  EXPECT_EQ(Task().Descriptor().second, std::vector<int>{8});
  EXPECT_EQ(Release().Descriptor().first.data(), FindFile("model.proto")->gzipped.data());

  auto [egz, epath] = EnumDescriptor(ReleaseState_draft);
  EXPECT_EQ(egz.data(), FindFile("model.proto")->gzipped.data());
  // Enum paths index the file's enumerations: ReleaseState is the fifth in model.proto, so 4.
  EXPECT_EQ(epath, std::vector<int>{4});
  EXPECT_EQ(EnumDescriptor(BuildState_started).second, std::vector<int>{0});
  EXPECT_EQ(EnumDescriptor(BuildState_started).first.data(), FindFile("builds.proto")->gzipped.data());
  EXPECT_EQ(EnumDescriptor(UnlistedFilter_listed).second, std::vector<int>{0});
  EXPECT_EQ(EnumDescriptor(UnlistedFilter_listed).first.data(), FindFile("channels.proto")->gzipped.data());
  EXPECT_EQ(EnumDescriptor(PatchType_none).second, std::vector<int>{0});
  // Nested records add a second index: AccountsListMembers is top-level record 5 in accounts.proto
  // and Resp its second nested record, giving {5, 1}. Top-level paths skip nested records, so
  // AccountsDeactivate is 9.
  EXPECT_EQ(AccountsCreate_Req().Descriptor().second, (std::vector<int>{0, 0}));
  EXPECT_EQ(AccountsListMembers_Resp().Descriptor().second, (std::vector<int>{5, 1}));
  EXPECT_EQ(AccountsDeactivate().Descriptor().second, std::vector<int>{9});
  EXPECT_EQ(AddChannelsURL().Descriptor().second, std::vector<int>{10});
  EXPECT_EQ(PatchSpec().Descriptor().second, std::vector<int>{8});
  EXPECT_EQ(QueuedMethod().Descriptor().second, std::vector<int>{1});
  EXPECT_EQ(QueuedMethod().Descriptor().first.data(), FindFile("delayed_job.proto")->gzipped.data());
  EXPECT_EQ(PublishingsEnqueueBrewReq().Descriptor().second, std::vector<int>{3});
  EXPECT_EQ(ReleasesWithAssetsList().Descriptor().second, std::vector<int>{5});

  for (const SchemaFile& f : Files()) {
    // Every registered schema must decompress and begin with its own file name.
    auto plain = Gunzip(f.gzipped);
    ASSERT_TRUE(plain) << f.name;
    // A file descriptor starts with field 1, the file name.
    ASSERT_GT(plain->size(), 2 + f.name.size());
    // 0x0a is the tag of field 1 as a length-delimited value; the next byte is a one-byte length,
    // so the name starts at offset 2.
    EXPECT_EQ((*plain)[0], 0x0a);
    EXPECT_EQ(plain->substr(2, f.name.size()), f.name);
  }
}

TEST_F(InitTest, GunzipRefusesDamagedSchemas) {
  std::string_view gz = FindFile("model.proto")->gzipped;
  // Truncated input, non-gzip input and a checksum mismatch are each refused.
  EXPECT_FALSE(Gunzip(gz.substr(0, gz.size() / 2)));
  EXPECT_FALSE(Gunzip("not gzip"));
  std::string damaged(gz);
  // The gzip trailer is a CRC-32 followed by a 4-byte length, so size - 5 is the last CRC byte.
  damaged[damaged.size() - 5] ^= 0x55;  // the checksum
  EXPECT_FALSE(Gunzip(damaged));
}

TEST_F(InitTest, RegistryRefusesDuplicates) {
  // A record already registered by Init is refused by name.
  auto again = internal::RegisterRecord(&Release::kInfo);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "dov: record type dov.Release registered twice");
  // A second file under a registered name is refused, and bytes that do not decompress are refused
  // and leave nothing registered.
  EXPECT_FALSE(internal::RegisterFile("model.proto", FindFile("model.proto")->gzipped));
  auto bad = internal::RegisterFile("x.proto", "garbage");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "dov: schema x.proto does not decompress");
  EXPECT_EQ(FindFile("x.proto"), nullptr);
}

}  // namespace
}  // namespace dov
