#include "launchcheck/launchcheck.h"

#include <gtest/gtest.h>

namespace launchcheck {
namespace {

TEST(Launchcheck, OnlyTheExactShellNameCounts) {
  EXPECT_TRUE(IsExplorer("explorer.exe"));
  for (const char* name :
       {"Explorer.exe", "EXPLORER.EXE", "explorer", "explorer.exe ", "C:\\Windows\\explorer.exe", "", "cmd.exe"}) {
    EXPECT_FALSE(IsExplorer(name)) << name;
  }
}

// StartedByExplorer itself, under parents of several names, is tested end to end in tests/cli
// (DesktopStartCheckFiresUnderAParentNamedExplorer).

}  // namespace
}  // namespace launchcheck
