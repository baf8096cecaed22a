// The update settings of one build, from its compile definitions (src/tool/update.cmake): the
// one file of the `update` action that is compiled again for each set of settings.
#include <string>
#include <string_view>

#include "tool/update_cmd.h"

namespace tool {

namespace {

// The PEM block around the build setting's base64, in lines of 64 characters.
std::string PublicKeyPEM(std::string_view b64) {
  std::string pem = "\n-----BEGIN ECDSA PUBLIC KEY-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) pem.append(b64.substr(i, 64)).append("\n");
  pem += "-----END ECDSA PUBLIC KEY-----\n";
  return pem;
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

}  // namespace tool
