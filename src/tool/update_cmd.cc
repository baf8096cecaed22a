/*
 * Updates the tool itself. It builds SDK options from the channel and settings, asks
 * arvolen::Check for a newer release, applies it, and writes one result line to `out`. Having no
 * update available counts as success.
 */
#include "tool/update_cmd.h"

#include <fmt/format.h>

#include "sdk/sdk.h"
#include "tool/printer.h"

namespace tool {

namespace {

void Print(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  // Flushed at once, so the line appears even while the process is being replaced.
  std::fflush(out);
}

}  // namespace

base::Status update(std::string_view channel, const UpdateSettings& settings, std::FILE* out) {
  arvolen::Options opts;
  opts.Channel = std::string(channel);
  opts.CheckURL = settings.checkURL;
  ARV_CHECK(opts.SetPublicKeyPEM(settings.publicKey));
  auto resp = arvolen::Check(settings.appID, opts);
  if (!resp) {
    // Only this error counts as success; any other failure is passed on unchanged.
    if (resp.error() == arvolen::NotAvailableErr()) {
      Print(out, "No update available, already at the latest version!\n");
      return {};
    }
    return base::Fail(resp.error());
  }
  ARV_CHECK(resp->Apply());
  // The version is the service's text: shown with its controls escaped, as the printer would.
  Print(out, ConsoleText(fmt::format("Updated to new version: {}!\n", resp->ReleaseVersion)));
  return {};
}

}  // namespace tool
