/*
 * Reads the API base URL from the environment once; empty when unset.
 */
#include "tool/settings.h"

#include "platform/platform.h"

namespace tool {

std::string apiBaseURL;

void InitSettings() { apiBaseURL = platform::Getenv("ARVOLEN_RELEASE_TOOL_API_BASE_URL").value_or(""); }

}  // namespace tool
