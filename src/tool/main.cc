#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "lib/dov/init.h"
#include "loglane/log.h"
#include "net/http.h"
#include "tool/commands.h"
#include "tool/settings.h"

int main(int argc, char** argv) {
  // Each module after the modules it uses.
  for (auto init : {dov::Init, net::Init}) {
    if (auto st = init(); !st) {
      std::fprintf(stderr, "arvolen: start-up failed: %s\n", st.error().message().c_str());
      return 1;
    }
  }
  loglane::Init();
  tool::InitSettings();

  cli::App app = tool::newApp();
  int status = app.Run(std::vector<std::string>(argv, argv + argc));
  cli::Exit(status);
}
