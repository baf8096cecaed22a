/*
 * Answers whether a file descriptor refers to a terminal.
 */
#include "loglane/term/term.h"

#include "platform/platform.h"

namespace loglane::term {

bool IsTty(int fd) { return platform::IsTerminal(fd); }

}  // namespace loglane::term
