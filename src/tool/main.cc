#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "lib/api/schemas.h"
#include "lib/check/check.h"
#include "lib/dov/init.h"
#include "lib/hibp/hibp.h"
#include "lib/id/id.h"
#include "lib/kit/encoders.h"
#include "lib/kit/middleware/middleware.h"
#include "lib/mail/mail.h"
#include "lib/mail/mailtemplate/mailtemplate.h"
#include "lib/msgqueue/msgqueue.h"
#include "lib/services/services.h"
#include "loglane/log.h"
#include "tool/commands.h"
#include "tool/settings.h"

int main(int argc, char** argv) {
  // Each module after the modules it uses. From kit on: the API client's schemas and the back
  // end's definitions, which nothing here reads but which must stand (lib/blobstore has no
  // start-up work). libcurl is loaded by the commands that make HTTP calls (tool/commands.cc).
  for (auto init : {dov::Init, kit::Init, api::Init, middleware::Init, services::Init, mail::Init, mailtemplate::Init,
                    msgqueue::Init, hibp::Init, check::Init}) {
    if (auto st = init(); !st) {
      std::fprintf(stderr, "arvolen: start-up failed: %s\n", st.error().message().c_str());
      return 1;
    }
  }
  // The seed's failure says all it has to ("failed to create secure random seed: ..."): the
  // program stops with that message alone.
  if (auto st = id::Init(); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  loglane::Init();
  tool::InitSettings();

  cli::App app = tool::newApp();
  int status = app.Run(std::vector<std::string>(argv, argv + argc));
  cli::Exit(status);
}
