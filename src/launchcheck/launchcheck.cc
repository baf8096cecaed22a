/*
 * Answers whether the parent process is the Windows desktop shell, by exact file-name comparison.
 */
#include "launchcheck/launchcheck.h"

#include "platform/platform.h"

namespace launchcheck {

bool IsExplorer(std::string_view parentName) { return parentName == "explorer.exe"; }

bool StartedByExplorer() {
  auto parent = platform::ParentProcessName();
  // A failed parent lookup answers false.
  return parent && IsExplorer(*parent);
}

}  // namespace launchcheck
