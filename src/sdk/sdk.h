// The update library: asks the update endpoint whether a newer release of an application is
// offered on a channel, downloads it (whole or as a BSDIFF40 patch) and has it applied to the
// running executable.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/http.h"
#include "sdk/proto/proto.h"

namespace arvolen {

inline constexpr std::string_view kUserAgent = "ArvolenSDK/1.0";
// The service's update-check endpoint, unless a caller (or a build) names another.
inline constexpr std::string_view kDefaultCheckURL = "https://update.arvolen.dev/check";

// The largest check reply read: an answer is a few hundred bytes, so anything near this is hostile.
inline constexpr uint64_t kMaxCheckReplySize = uint64_t{1} << 20;

// The largest update downloaded and held in memory, unless a caller sets another.
inline constexpr uint64_t kDefaultMaxDownloadSize = uint64_t{1} << 30;

// "No update available". Compared by identity.
const base::Error& NotAvailableErr();

// Inputs of a check, passed by value; Check fills the empty ones with defaults on its copy.
struct Options {
  std::string Channel;     // "stable"
  std::string Version;     // sent as target_version
  std::string TargetPath;  // the running executable
  uint32_t TargetMode = 0;
  std::shared_ptr<EVP_PKEY> PublicKey;
  std::string OS;    // this build's GOOS word
  std::string Arch;  // this build's GOARCH word
  std::string GoARM;
  std::string CurrentVersion;
  std::string CheckURL;  // kDefaultCheckURL
  // Used for the check and the download; Check wraps its transport to set the user agent.
  std::shared_ptr<net::Client> HTTPClient;
  // Largest update that is downloaded and held in memory, and largest new executable a patch may
  // announce.
  uint64_t MaxDownloadSize = kDefaultMaxDownloadSize;

  // Takes the first PEM block, whatever its type, as a PKIX public key.
  base::Status SetPublicKeyPEM(std::string_view pem);
};

// The answer of a successful check.
class Response {
 public:
  std::string ReleaseVersion;
  std::string ReleaseTitle;
  std::string ReleaseDescription;
  proto::Time ReleaseDate;

  // Downloads the update and applies it to the target.
  base::Status Apply() const;

 private:
  friend base::Result<Response> Check(std::string_view app_id, Options opts);
  std::string downloadURL;
  std::string checksum;
  std::string signature;
  proto::PatchKind patch;
  Options opts;
};

base::Result<Response> Check(std::string_view app_id, Options opts);

// Sets "User-Agent" on requests that have none, then passes them on.
class userAgentTransport : public net::Transport {
 public:
  userAgentTransport(std::string user_agent, std::shared_ptr<const net::Transport> next)
      : userAgent_(std::move(user_agent)), next_(std::move(next)) {}
  base::Result<net::Response> RoundTrip(const net::Request& req) const override;

 private:
  std::string userAgent_;
  std::shared_ptr<const net::Transport> next_;
};

// Lower-case hexadecimal SHA-256 of a file read as a stream; empty when it can't be read.
std::string computeChecksum(const std::string& path);

}  // namespace arvolen
