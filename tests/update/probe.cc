// A stand-in for the tool built with the test build's update settings: `probe version` prints
// the version it was built as; `probe update CHECK_URL [CHANNEL]` runs the tool's `update` action
// against the given endpoint (the double's port is only known at run time).
#include <cstdio>
#include <string>

#include "net/http.h"
#include "tool/update_cmd.h"

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "version") {
    std::printf("%s\n", PROBE_VERSION);
    return 0;
  }
  if (cmd != "update" || argc < 3) {
    std::fprintf(stderr, "usage: probe version | probe update CHECK_URL [CHANNEL]\n");
    return 2;
  }
  if (auto st = net::Init(); !st) {
    std::printf("ERROR %s\n", st.error().message().c_str());
    return 1;
  }
  tool::UpdateSettings settings = tool::builtInUpdateSettings();
  settings.checkURL = argv[2];
  auto st = tool::update(argc > 3 ? argv[3] : "stable", settings);
  if (!st) {
    std::printf("ERROR %s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
