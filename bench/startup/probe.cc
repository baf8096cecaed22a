// The second half of the start-up benchmark: one binary that starts the data model as arvolen does
// and then the API client's schemas and the back end's definitions when its argument is
// "definitions", so that the difference of the two runs is what those steps add to every start
// of the tool.
#include <cstdio>
#include <string_view>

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

int main(int argc, char** argv) {
  if (!dov::Init()) return 1;
  if (argc > 1 && std::string_view(argv[1]) == "definitions") {
    for (auto init : {kit::Init, api::Init, middleware::Init, services::Init, mail::Init, mailtemplate::Init,
                      msgqueue::Init, hibp::Init, check::Init, +[] { return id::Init(); }}) {
      if (!init()) return 1;
    }
  }
  std::puts("arvolen version 1.15.0");
  return 0;
}
