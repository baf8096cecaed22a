// Whether the process was started from the desktop (a double-click in the Windows file browser),
// in which case its console window would close as soon as it ends.
#pragma once

#include <string_view>

namespace launchcheck {

// True when the parent process's executable file name is exactly the desktop shell's. Any failure
// to find the parent answers no.
bool StartedByExplorer();

// The test on a parent's bare executable file name: byte for byte, case-sensitive.
bool IsExplorer(std::string_view parentName);

}  // namespace launchcheck
