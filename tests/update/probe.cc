// A stand-in for the tool built with the test build's update settings: `probe version` prints
// the version it was built as; `probe update CHECK_URL [CHANNEL]` runs the tool's `update` action
// against the given endpoint (the double's port is only known at run time); `probe path` prints
// the path the probe finds for itself. `probe swap FROM TARGET COMMAND...` first renames FROM over
// TARGET (or removes TARGET when FROM is "-"), as another process replacing the running probe
// would, then runs COMMAND.
#include <cstdio>
#include <string>

#include "net/http.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "tool/update_cmd.h"

int main(int argc, char** argv) {
  int at = 1;
  std::string cmd = argc > at ? argv[at] : "";
  if (cmd == "swap" && argc > at + 3) {
    std::string from = argv[at + 1], target = argv[at + 2];
    auto st = from == "-" ? platform::Remove(target) : platform::Rename(from, target);
    if (!st) {
      std::printf("ERROR %s\n", st.error().message().c_str());
      return 1;
    }
    at += 3;
    cmd = argv[at];
  }
  if (cmd == "version") {
    std::printf("%s\n", PROBE_VERSION);
    return 0;
  }
  if (cmd == "path") {
    auto path = platform::ExecutablePath();
    std::printf("%s\n", path ? path->c_str() : ("ERROR " + path.error().message()).c_str());
    return path ? 0 : 1;
  }
  if (cmd != "update" || argc < at + 2) {
    std::fprintf(stderr,
                 "usage: probe version | probe path | probe update CHECK_URL [CHANNEL] | probe swap FROM TARGET ...\n");
    return 2;
  }
  if (auto st = net::Init(); !st) {
    std::printf("ERROR %s\n", st.error().message().c_str());
    return 1;
  }
  tool::UpdateSettings settings = tool::builtInUpdateSettings();
  settings.checkURL = argv[at + 1];
  auto st = tool::update(argc > at + 2 ? argv[at + 2] : "stable", settings);
  if (!st) {
    std::printf("ERROR %s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
