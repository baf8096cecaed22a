/*
 * Checks the enumeration conversions of types.h against the name and value tables, which the
 * fixture fills through Init() before every test. The cases cover round trips of every name,
 * aliases, exact and case-sensitive parsing, the split of a platform architecture, values outside
 * the tables, JSON and column reading with what each leaves in the output variable, display names
 * and file endings, the cleaning of task paths and the building state of a cloud build.
 */
#include "lib/dov/types.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dov/init.h"

namespace dov {
namespace {

class TypesTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE in SetUp ends the test before its body runs if Init fails, since every conversion
  // reads the tables Init fills.
  void SetUp() override { ASSERT_TRUE(Init()); }
};

// Every name of every table parses back to its value, and the text forms agree with it.
TEST_F(TypesTest, EveryNameRoundTrips) {
  // Only OS also checks the JSON and column forms; the other tables are checked for parsing. The
  // name tables hold one name per value, so aliases are tested separately.
  for (const auto& [v, name] : OS_name) {
    EXPECT_EQ(ParseOS(name).value(), v) << name;
    EXPECT_EQ(MarshalJSON(static_cast<OS>(v)), "\"" + name + "\"");
    EXPECT_EQ(Value(static_cast<OS>(v)), ColumnValue::Text(name));
  }
  for (const auto& [v, name] : Arch_name) EXPECT_EQ(ParseArch(name).value(), v) << name;
  for (const auto& [v, name] : GoARM_name) EXPECT_EQ(ParseGoARM(name).value(), v) << name;
  for (const auto& [v, name] : ArchiveFormat_name) {
    EXPECT_EQ(ParseArchiveFormat(name).value(), v) << name;
  }
  for (const auto& [v, name] : ReleaseState_name) {
    EXPECT_EQ(ParseReleaseState(name).value(), v) << name;
  }
  for (const auto& [v, name] : BuildState_name) {
    EXPECT_EQ(ParseBuildState(name).value(), v) << name;
  }
  // These counts pin the table sizes: adding or removing a value in OS, Arch or ArchiveFormat
  // needs them changed too.
  EXPECT_EQ(OS_name.size(), 12u);
  EXPECT_EQ(Arch_name.size(), 13u);
  EXPECT_EQ(ArchiveFormat_name.size(), 9u);
}

TEST_F(TypesTest, Aliases) {
  // Both names parse to Arch_i386, but every text form uses the name table's entry, "386".
  EXPECT_EQ(ParseArch("386").value(), Arch_i386);
  EXPECT_EQ(ParseArch("i386").value(), Arch_i386);
  EXPECT_EQ(String(Arch_i386), "386");
  EXPECT_EQ(MarshalJSON(Arch_i386), "\"386\"");
  EXPECT_EQ(Value(Arch_i386), ColumnValue::Text("386"));
  EXPECT_EQ(Human(Arch_i386), "32-bit");

  EXPECT_EQ(ParseArchiveFormat("tgz").value(), ArchiveFormat_tgz);
  EXPECT_EQ(ParseArchiveFormat("tar.gz").value(), ArchiveFormat_tgz);
  EXPECT_EQ(String(ArchiveFormat_tgz), "tgz");
}

TEST_F(TypesTest, ParseIsExact) {
  struct Case {
    std::string_view text;
    const char* error;
  };
  // The message repeats the text exactly, so " linux" leaves two spaces after the colon. "8" fails
  // even though MarshalJSON writes "8" for a value outside the table.
  for (const Case& c : {
           Case{"Linux", "unrecognized OS value: Linux"},
           Case{" linux", "unrecognized OS value:  linux"},
           Case{"linux ", "unrecognized OS value: linux "},
           Case{"AMD64", "unrecognized OS value: AMD64"},
           Case{"", "unrecognized OS value: "},
           Case{"8", "unrecognized OS value: 8"},
       }) {
    auto r = ParseOS(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_EQ(ParseArch("x").error().message(), "unrecognized Arch value: x");
  EXPECT_EQ(ParseGoARM("x").error().message(), "unrecognized GoARM value: x");
  EXPECT_EQ(ParseArchiveFormat("x").error().message(), "unrecognized ArchiveFormat value: x");
  EXPECT_EQ(ParseReleaseState("x").error().message(), "unrecognized ReleaseState value: x");
  EXPECT_EQ(ParseBuildState("x").error().message(), "unrecognized BuildState value: x");
  // The undefined values are names like any other.
  EXPECT_EQ(ParseOS("OSUdef").value(), OS_OSUdef);
  EXPECT_EQ(ParseArchiveFormat("ArchiveFormatUdef").value(), ArchiveFormat_ArchiveFormatUdef);
}

// ParseArchARM tries GoARM first, so "GoARMUdef", a GoARM name, gives Arch_arm with the undefined
// level, while "arm" is no GoARM name and falls through to ParseArch.
TEST_F(TypesTest, ParseArchARM) {
  struct Case {
    std::string_view text;
    Arch arch;
    GoARM level;
  };
  for (const Case& c : {
           Case{"arm7", Arch_arm, GoARM_arm7},
           Case{"arm5", Arch_arm, GoARM_arm5},
           Case{"arm", Arch_arm, GoARM_GoARMUdef},
           Case{"amd64", Arch_amd64, GoARM_GoARMUdef},
           Case{"386", Arch_i386, GoARM_GoARMUdef},
           Case{"GoARMUdef", Arch_arm, GoARM_GoARMUdef},
       }) {
    auto r = ParseArchARM(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->first, c.arch) << c.text;
    EXPECT_EQ(r->second, c.level) << c.text;
  }
  auto bad = ParseArchARM("foo");
  ASSERT_FALSE(bad);
  // The failure message is ParseArch's, not ParseGoARM's.
  EXPECT_EQ(bad.error().message(), "unrecognized Arch value: foo");
}

// A value outside the table is written as its number everywhere, so it does not survive a JSON
// round trip: "\"8\"" fails to parse and back becomes 0, OS_OSUdef.
TEST_F(TypesTest, ValuesOutsideTheTable) {
  OS eight = static_cast<OS>(8);
  EXPECT_EQ(String(eight), "8");
  EXPECT_EQ(MarshalJSON(eight), "\"8\"");
  EXPECT_EQ(Value(eight), ColumnValue::Text("8"));
  EXPECT_EQ(Human(eight), "8");
  OS back = OS_linux;
  auto st = UnmarshalJSON(MarshalJSON(eight), &back);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "unrecognized OS value: 8");
  EXPECT_EQ(back, OS_OSUdef);
  // Negative values keep their sign.
  EXPECT_EQ(MarshalJSON(static_cast<ReleaseState>(-3)), "\"-3\"");
}

// Quotes are optional; on a failed name the variable becomes 0, which for ReleaseState is draft,
// so only the returned error tells failure apart.
TEST_F(TypesTest, UnmarshalJSON) {
  ReleaseState s = ReleaseState_revoked;
  EXPECT_TRUE(UnmarshalJSON("\"draft\"", &s));
  EXPECT_EQ(s, ReleaseState_draft);
  s = ReleaseState_revoked;
  EXPECT_TRUE(UnmarshalJSON("draft", &s));
  EXPECT_EQ(s, ReleaseState_draft);

  s = ReleaseState_revoked;
  auto st = UnmarshalJSON("\"drafts\"", &s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "unrecognized ReleaseState value: drafts");
  EXPECT_EQ(s, ReleaseState_draft);  // 0, which is a real state: callers look at the error

  OS os = OS_OSUdef;
  // Every quote is dropped, even one in the middle, so "li"nux" reads as linux.
  EXPECT_TRUE(UnmarshalJSON("\"li\"nux\"", &os));
  EXPECT_EQ(os, OS_linux);

  Arch a = Arch_ArchUdef;
  EXPECT_TRUE(UnmarshalJSON("\"i386\"", &a));
  EXPECT_EQ(a, Arch_i386);
  GoARM g = GoARM_GoARMUdef;
  EXPECT_TRUE(UnmarshalJSON("\"arm6\"", &g));
  EXPECT_EQ(g, GoARM_arm6);
  ArchiveFormat f = ArchiveFormat_raw;
  EXPECT_TRUE(UnmarshalJSON("\"tar.gz\"", &f));
  EXPECT_EQ(f, ArchiveFormat_tgz);
  BuildState b = BuildState_started;
  EXPECT_TRUE(UnmarshalJSON(MarshalJSON(BuildState_finished), &b));
  EXPECT_EQ(b, BuildState_finished);
}

// ReleaseState is built with describe_refused true: a refused kind's message includes the
// described value, and the variable keeps what it held.
TEST_F(TypesTest, ScanReadsByteStringsOnly) {
  ReleaseState s = ReleaseState_draft;
  EXPECT_TRUE(Scan(ColumnValue::Bytes("published"), &s));
  EXPECT_EQ(s, ReleaseState_published);

  // Refused kinds leave the variable alone.
  s = ReleaseState_building;
  auto st = Scan(ColumnValue::Text("published"), &s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "ReleaseState value not a byte array: published");
  EXPECT_EQ(s, ReleaseState_building);

  struct Case {
    ColumnValue value;
    const char* release_state;
  };
  for (const Case& c : {
           Case{ColumnValue::Null(), "ReleaseState value not a byte array: <nil>"},
           Case{ColumnValue::Int64(2), "ReleaseState value not a byte array: 2"},
           Case{ColumnValue::Bool(true), "ReleaseState value not a byte array: true"},
       }) {
    EXPECT_EQ(Scan(c.value, &s).error().message(), c.release_state);
    EXPECT_EQ(s, ReleaseState_building);
  }

  // A default-constructed ColumnValue is not a byte string; OS, Arch, GoARM and ArchiveFormat give
  // the fixed "[]byte" message, while BuildState describes the value like ReleaseState.
  ColumnValue null;
  OS os = OS_linux;
  Arch arch = Arch_arm;
  GoARM level = GoARM_arm7;
  ArchiveFormat format = ArchiveFormat_zip;
  BuildState build = BuildState_finished;
  EXPECT_EQ(Scan(null, &os).error().message(), "OS value not a []byte");
  EXPECT_EQ(Scan(null, &arch).error().message(), "Arch value not a []byte");
  EXPECT_EQ(Scan(null, &level).error().message(), "GoARM value not a []byte");
  EXPECT_EQ(Scan(null, &format).error().message(), "ArchiveFormat value not a []byte");
  EXPECT_EQ(Scan(null, &build).error().message(), "BuildState value not a byte array: <nil>");
  EXPECT_EQ(os, OS_linux);
  EXPECT_EQ(arch, Arch_arm);
  EXPECT_EQ(level, GoARM_arm7);
  EXPECT_EQ(format, ArchiveFormat_zip);
  EXPECT_EQ(build, BuildState_finished);

  // A byte string with an unknown name gives 0 and the parse error.
  os = OS_linux;
  // An accepted kind with an unknown name sets the variable to 0; aliases are read as in parsing.
  st = Scan(ColumnValue::Bytes("Linux"), &os);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "unrecognized OS value: Linux");
  EXPECT_EQ(os, OS_OSUdef);
  EXPECT_TRUE(Scan(ColumnValue::Bytes("386"), &arch));
  EXPECT_EQ(arch, Arch_i386);
}

TEST_F(TypesTest, HumanAndFileExtension) {
  struct OSCase {
    OS v;
    const char* human;
  };
  // Values without a display name of their own (OSUdef, plan9, nacl, independent) fall back to the
  // text form.
  for (const OSCase& c : {OSCase{OS_OSUdef, "OSUdef"}, OSCase{OS_windows, "Windows"}, OSCase{OS_darwin, "macOS"},
                          OSCase{OS_dragonfly, "DragonFlyBSD"}, OSCase{OS_plan9, "plan9"}, OSCase{OS_nacl, "nacl"},
                          OSCase{OS_independent, "independent"}, OSCase{OS_openbsd, "OpenBSD"}}) {
    EXPECT_EQ(Human(c.v), c.human);
  }
  EXPECT_EQ(Human(Arch_amd64), "64-bit");
  EXPECT_EQ(Human(Arch_ppc64), "PPC64");
  EXPECT_EQ(Human(Arch_ppc64le), "ppc64le");
  EXPECT_EQ(Human(Arch_ArchUdef), "ArchUdef");

  struct FormatCase {
    ArchiveFormat v;
    const char* human;
    const char* extension;
  };
  for (const FormatCase& c : {
           FormatCase{ArchiveFormat_raw, "raw", ""},
           FormatCase{ArchiveFormat_tgz, "gzip tarball", ".tar.gz"},
           FormatCase{ArchiveFormat_zip, "zip", ".zip"},
           FormatCase{ArchiveFormat_pkg, "pkg installer", ".pkg"},
           FormatCase{ArchiveFormat_msi, "msi installer", ".msi"},
           FormatCase{ArchiveFormat_rpm, "rpm package", ".rpm"},
           FormatCase{ArchiveFormat_deb, "debian package", ".deb"},
           FormatCase{ArchiveFormat_nupkg, "nupkg", ".nupkg"},
           FormatCase{ArchiveFormat_ArchiveFormatUdef, "ArchiveFormatUdef", ""},
           FormatCase{static_cast<ArchiveFormat>(42), "42", ""},
       }) {
    // Human falls back to the text form, "42" for a value outside the table; FileExtension gives
    // "" for raw, the undefined value and 42.
    EXPECT_EQ(Human(c.v), c.human);
    EXPECT_EQ(FileExtension(c.v), c.extension);
  }
}

// The SID is cleaned as a rooted path, where ".." at the root is dropped: "../x" gives tasks/x,
// and a result of "/" ("", "..", "../..") gives just "tasks".
TEST_F(TypesTest, TaskPathStaysUnderTasks) {
  struct Case {
    std::string sid;
    const char* path;
  };
  for (const Case& c : {
           Case{"abc", "tasks/abc"},
           Case{"", "tasks"},
           Case{"/x", "tasks/x"},
           Case{"a//b/./c/", "tasks/a/b/c"},
           Case{"a/../b", "tasks/b"},
           // Climbing out of "tasks" is not possible.
           Case{"../x", "tasks/x"},
           Case{"..", "tasks"},
           Case{"../..", "tasks"},
           Case{"a/../../../etc", "tasks/etc"},
       }) {
    Task t;
    t.SID = c.sid;
    EXPECT_EQ(Path(t), c.path) << c.sid;
  }
}

// A default CloudBuild counts as building; any status that is not empty, even one space, does not.
TEST_F(TypesTest, CloudBuildBuilding) {
  CloudBuild b;
  EXPECT_TRUE(Building(b));
  b.Status = " ";
  EXPECT_FALSE(Building(b));
  b.Status = "done";
  EXPECT_FALSE(Building(b));
}

}  // namespace
}  // namespace dov
