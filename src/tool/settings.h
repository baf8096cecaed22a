// Settings the tool reads from its environment once at start-up.
#pragma once

#include <string>

namespace tool {

// The service API's base URL from ARVOLEN_RELEASE_TOOL_API_BASE_URL; empty (the API client's
// built-in endpoint) when unset. Set by InitSettings and only read afterwards.
extern std::string apiBaseURL;

void InitSettings();

}  // namespace tool
