// Console detection for the logging options.
#pragma once

namespace loglane::term {

// Whether the descriptor is a console (a terminal).
bool IsTty(int fd);

}  // namespace loglane::term
