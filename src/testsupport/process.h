// Programs a test runs to completion: a reference tool, or a small Go program built for the test.
// For tests only; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace testsupport {

// Runs a tool to completion with its output combined: empty when it succeeded, else why not.
std::string RunTool(platform::Command cmd);

// Builds a small Go program with `go build` in dir (temporary GOCACHE and GOPATH, no network);
// returns the binary's path or empty with *why set. The program prints `message`; `size` 1 adds
// the os package, 2 also net/http (several MB).
std::string BuildGo(const std::string& dir, std::string_view name, std::string_view message, int size,
                    std::string* why);

}  // namespace testsupport
