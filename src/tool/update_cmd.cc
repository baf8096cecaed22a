#include "tool/update_cmd.h"

#include <fmt/format.h>

#include "sdk/sdk.h"
#include "tool/printer.h"

namespace tool {

namespace {

// The PEM block around the build setting's base64, in lines of 64 characters.
std::string PublicKeyPEM(std::string_view b64) {
  std::string pem = "\n-----BEGIN ECDSA PUBLIC KEY-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) pem.append(b64.substr(i, 64)).append("\n");
  pem += "-----END ECDSA PUBLIC KEY-----\n";
  return pem;
}

void Print(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace

const UpdateSettings& builtInUpdateSettings() {
  static const UpdateSettings s{
      .checkURL = ARVOLEN_UPDATE_CHECK_URL,
      .appID = ARVOLEN_UPDATE_APP_ID,
      .publicKey = PublicKeyPEM(ARVOLEN_UPDATE_PUBLIC_KEY),
  };
  return s;
}

base::Status update(std::string_view channel) { return update(channel, builtInUpdateSettings()); }

base::Status update(std::string_view channel, const UpdateSettings& settings, std::FILE* out) {
  arvolen::Options opts;
  opts.Channel = std::string(channel);
  opts.CheckURL = settings.checkURL;
  ARV_CHECK(opts.SetPublicKeyPEM(settings.publicKey));
  auto resp = arvolen::Check(settings.appID, opts);
  if (!resp) {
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
