#include "lib/dov/init.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/dov/builds.pb.h"
#include "lib/dov/common.pb.h"
#include "lib/dov/model.pb.h"
#include "lib/dov/registry.h"
#include "lib/dov/tasks.pb.h"

namespace dov {
namespace {

class InitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Init()); }
};

TEST_F(InitTest, AliasesAfterStartUp) {
  EXPECT_EQ(Arch_name.at(1), "386");
  EXPECT_EQ(Arch_value.at("386"), 1);
  EXPECT_EQ(Arch_value.at("i386"), 1);
  EXPECT_EQ(ArchiveFormat_value.at("tgz"), 2);
  EXPECT_EQ(ArchiveFormat_value.at("tar.gz"), 2);
  EXPECT_EQ(ArchiveFormat_name.at(2), "tgz");
  EXPECT_EQ(String(Arch_i386), "386");
  EXPECT_EQ(String(static_cast<OS>(8)), "8");
  EXPECT_EQ(String(static_cast<OS>(-3)), "-3");
  EXPECT_EQ(String(BuildState_finished), "finished");
  EXPECT_EQ(String(static_cast<BuildState>(7)), "7");

  // The registry holds the tables themselves, so it sees the aliases too.
  const EnumType* arch = FindEnum("dov.Arch");
  ASSERT_NE(arch, nullptr);
  EXPECT_EQ(arch->values, &Arch_value);
  EXPECT_EQ(arch->values->at("386"), 1);
  EXPECT_EQ(FindEnum("dov.ArchiveFormat")->values->at("tar.gz"), 2);
  // A second Init changes nothing.
  ASSERT_TRUE(Init());
  EXPECT_EQ(Arch_value.size(), 14u);
}

TEST_F(InitTest, TablesAsTheSchemaGivesThem) {
  struct Case {
    const char* name;
    size_t names;
    std::vector<std::pair<int32_t, const char*>> some;
  };
  const Case cases[] = {
      {"dov.OS", 12, {{0, "OSUdef"}, {7, "solaris"}, {9, "plan9"}, {12, "openbsd"}}},
      {"dov.Arch", 13, {{0, "ArchUdef"}, {1, "386"}, {12, "s390x"}}},
      {"dov.GoARM", 5, {{0, "GoARMUdef"}, {3, "arm7"}}},
      {"dov.ArchiveFormat", 9, {{0, "ArchiveFormatUdef"}, {2, "tgz"}, {8, "nupkg"}}},
      {"dov.ReleaseState", 4, {{0, "draft"}, {3, "revoked"}}},
      {"dov.BuildState", 2, {{0, "started"}, {1, "finished"}}},
      {"dov.Codes", 2, {{0, "zero"}, {11, "must_upgrade"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EnumType* e = FindEnum(c.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->names->size(), c.names);
    for (auto [v, n] : c.some) EXPECT_EQ(e->names->at(v), n);
  }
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

TEST_F(InitTest, RegisteredNamesInOrder) {
  std::vector<std::string> files;
  for (const SchemaFile& f : Files()) files.push_back(f.name);
  // Start-up order, not alphabetical order.
  std::vector<std::string> order = {"builds.proto", "common.proto", "model.proto", "tasks.proto"};
  std::vector<std::string> known;
  for (const auto& f : files) {
    if (std::find(order.begin(), order.end(), f) != order.end()) known.push_back(f);
  }
  EXPECT_EQ(known, order);

  std::vector<std::string> model;
  for (const RecordType& r : Records()) {
    if (r.info->file == &internal::kFile_model) model.push_back(r.name);
  }
  EXPECT_EQ(model, (std::vector<std::string>{"dov.App", "dov.Account", "dov.Membership",
                                             "dov.AccountLimits", "dov.Asset", "dov.Channel",
                                             "dov.Release"}));
  ASSERT_NE(FindMapEntry("dov.Asset.CompilerEntry"), nullptr);
  EXPECT_EQ(FindMapEntry("dov.Asset.CompilerEntry")->field_number, 12);
  for (const char* name : {"dov.Build", "dov.CloudBuildPath", "dov.CloudBuild", "dov.CloudBuildList",
                           "dov.BuildFilter", "dov.BuildList", "dov.CreateBuild", "dov.TaskList",
                           "dov.Task", "dov.PackageWorkItem", "dov.PackageWorkItemResult",
                           "dov.HomebrewWorkItem", "dov.BuildWorkItem", "dov.Timestamp", "dov.Empty"}) {
    EXPECT_NE(FindRecord(name), nullptr) << name;
  }
  std::set<std::string> unique;
  for (const RecordType& r : Records()) EXPECT_TRUE(unique.insert(r.name).second) << r.name;
}

TEST_F(InitTest, DescriptorGivesTheRegisteredBytes) {
  Timestamp ts;
  auto [gz, path] = ts.Descriptor();
  const SchemaFile* common = FindFile("common.proto");
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(gz.data(), common->gzipped.data());
  EXPECT_EQ(gz.size(), common->gzipped.size());
  EXPECT_EQ(path, std::vector<int>{0});
  EXPECT_EQ(Empty().Descriptor().second, std::vector<int>{1});
  EXPECT_EQ(Release().Descriptor().second, std::vector<int>{6});
  EXPECT_EQ(Task().Descriptor().second, std::vector<int>{8});
  EXPECT_EQ(Release().Descriptor().first.data(), FindFile("model.proto")->gzipped.data());

  auto [egz, epath] = EnumDescriptor(ReleaseState_draft);
  EXPECT_EQ(egz.data(), FindFile("model.proto")->gzipped.data());
  EXPECT_EQ(epath, std::vector<int>{4});
  EXPECT_EQ(EnumDescriptor(BuildState_started).second, std::vector<int>{0});
  EXPECT_EQ(EnumDescriptor(BuildState_started).first.data(), FindFile("builds.proto")->gzipped.data());

  for (const SchemaFile& f : Files()) {
    auto plain = Gunzip(f.gzipped);
    ASSERT_TRUE(plain) << f.name;
    // A file descriptor starts with field 1, the file name.
    ASSERT_GT(plain->size(), 2 + f.name.size());
    EXPECT_EQ((*plain)[0], 0x0a);
    EXPECT_EQ(plain->substr(2, f.name.size()), f.name);
  }
}

TEST_F(InitTest, GunzipRefusesDamagedSchemas) {
  std::string_view gz = FindFile("model.proto")->gzipped;
  EXPECT_FALSE(Gunzip(gz.substr(0, gz.size() / 2)));
  EXPECT_FALSE(Gunzip("not gzip"));
  std::string damaged(gz);
  damaged[damaged.size() - 5] ^= 0x55;  // the checksum
  EXPECT_FALSE(Gunzip(damaged));
}

TEST_F(InitTest, RegistryRefusesDuplicates) {
  auto again = internal::RegisterRecord(&Release::kInfo);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "dov: record type dov.Release registered twice");
  EXPECT_FALSE(internal::RegisterFile("model.proto", FindFile("model.proto")->gzipped));
  auto bad = internal::RegisterFile("x.proto", "garbage");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "dov: schema x.proto does not decompress");
  EXPECT_EQ(FindFile("x.proto"), nullptr);
}

}  // namespace
}  // namespace dov
