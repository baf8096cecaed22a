/*
 * Runs an update check and applies its result. Check fills unset options with defaults, wraps the
 * HTTP client's transport so requests carry the library's User-Agent, and posts a proto::Request
 * carrying the SHA-256 of the target executable. It turns the decoded reply into a Response that
 * keeps the filled options. Response::Apply then checks permissions, downloads the body and hands
 * it to selfupdate::Apply together with the checksum, signature, public key and, for bsdiff, a
 * patcher.
 */
#include "sdk/sdk.h"

#include <openssl/evp.h>

#include <cstdint>

#include <fmt/format.h>

#include "base/format.h"
#include "base/pem.h"
#include "platform/platform.h"
#include "sdk/internal/selfupdate/selfupdate.h"

namespace arvolen {

namespace {

// The toolchain words of the platform this library is built for.
constexpr std::string_view kOS =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#elif defined(__FreeBSD__)
    "freebsd";
#else
    "linux";
#endif

// An architecture not listed here falls back to amd64.
constexpr std::string_view kArch =
#if defined(__x86_64__) || defined(_M_X64)
    "amd64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__i386__)
    "386";
#elif defined(__arm__)
    "arm";
#else
        "amd64";
#endif

}  // namespace

// The public default and selfupdate's default must stay equal, or compilation fails here.
static_assert(kDefaultMaxDownloadSize == selfupdate::kDefaultMaxUpdateSize);

// A single error object, made on first use, which Check returns whenever the reply says no update
// is available.
const base::Error& NotAvailableErr() {
  static const base::Error e("No update available");
  return e;
}

// The PEM armour is removed first, and the resulting DER is then read as a PKIX public key into
// PublicKey.
base::Status Options::SetPublicKeyPEM(std::string_view pem) {
  auto der = base::DecodePEM(pem);
  if (!der) return base::Fail("couldn't parse PEM data");
  ARV_TRY(PublicKey, selfupdate::ParsePKIXPublicKey(stream::Bytes(*der)));
  return {};
}

// A User-Agent the caller already set is left alone. Otherwise the header is set on a copy, since
// req is const.
base::Result<net::Response> userAgentTransport::RoundTrip(const net::Request& req) const {
  if (req.headers.Get("User-Agent").empty()) {
    net::Request with = req;
    with.headers.Set("User-Agent", userAgent_);
    return next_->RoundTrip(with);
  }
  return next_->RoundTrip(req);
}

// Returns the hex SHA-256 of the file, read in 64 KiB pieces. On an open or read failure it
// returns an empty string, which the check then sends as an empty current_sha256.
std::string computeChecksum(const std::string& path) {
  auto f = stream::File::OpenRead(path);
  if (!f) return "";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::string buf(64 << 10, '\0');
  bool ok = true;
  for (;;) {
    auto n = f->Read(stream::Bytes(buf));
    if (!n) {
      ok = false;
      break;
    }
    if (*n == 0) break;
    EVP_DigestUpdate(ctx, buf.data(), *n);
  }
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  // The context is finalised and freed before the failure test, so it is released on both paths.
  EVP_DigestFinal_ex(ctx, sum, &len);
  EVP_MD_CTX_free(ctx);
  if (!ok) return "";
  return base::Hex(std::span<const uint8_t>(sum, len));
}

base::Result<Response> Check(std::string_view app_id, Options opts) {
  // opts is taken by value, so filling in defaults here leaves the caller's copy unchanged.
  if (opts.Channel.empty()) opts.Channel = "stable";
  if (opts.TargetPath.empty()) {
    ARV_TRY(opts.TargetPath, platform::ExecutablePath());
  }
  if (opts.OS.empty()) opts.OS = kOS;
  if (opts.Arch.empty()) opts.Arch = kArch;
  if (opts.CheckURL.empty()) opts.CheckURL = kDefaultCheckURL;
  if (!opts.HTTPClient) {
    // No time-out; redirects followed, to http and https only; the body capped.
    opts.HTTPClient =
        std::make_shared<net::Client>(net::Settings{.follow_redirects = true, .max_body_bytes = opts.MaxDownloadSize});
  }
  // This wraps whatever transport the client has at the time, including one on a client the caller
  // supplied.
  opts.HTTPClient->SetTransport(
      std::make_shared<userAgentTransport>(std::string(kUserAgent), opts.HTTPClient->transport()));

  proto::Request body{.AppID = std::string(app_id),
                      .Channel = opts.Channel,
                      .OS = opts.OS,
                      .Arch = opts.Arch,
                      .GoARM = opts.GoARM,
                      .TargetVersion = opts.Version,
                      .CurrentVersion = opts.CurrentVersion,
                      .CurrentSHA256 = computeChecksum(opts.TargetPath)};
  net::Request req{.method = "POST",
                   .url = opts.CheckURL,
                   .body = body.ToJSON(),
                   .close_connection = true,
                   .max_body_bytes = kMaxCheckReplySize};
  // The Accept header names version 1 of the reply format.
  req.headers.Set("Accept", fmt::format("application/json; q=1; version={}; charset=utf-8", 1));
  req.headers.Set("Content-Type", "application/json; charset=utf-8");
  ARV_TRY(net::Response reply, opts.HTTPClient->Do(req));
  // Also where the caller's transport does not keep to the request's limit.
  if (reply.body.size() > kMaxCheckReplySize) {
    return base::Fail(fmt::format("update check reply larger than {} bytes", kMaxCheckReplySize));
  }
  // Any status other than 200 fails, with the status and the body in the message.
  if (reply.status_code != 200) {
    return base::Fail(fmt::format("Server responded with {}: {}", reply.status, reply.body));
  }
  ARV_TRY(proto::Response answer, proto::DecodeResponse(reply.body));
  // An available value that is false, missing or null ends the check here with NotAvailableErr.
  if (!answer.Available) return base::Fail(NotAvailableErr());

  Response r;
  r.ReleaseVersion = answer.Release.Version;
  r.ReleaseTitle = answer.Release.Title;
  r.ReleaseDescription = answer.Release.Description;
  r.ReleaseDate = answer.Release.CreateDate;
  r.downloadURL = answer.DownloadURL;
  r.patch = answer.Patch;
  // Bad hex in the checksum or signature fails the check itself, not a later Apply.
  ARV_TRY(r.checksum, base::Unhex(answer.Checksum));
  ARV_TRY(r.signature, base::Unhex(answer.Signature));
  // The options, defaults included, travel with the Response so that Apply uses the same client,
  // key, target and size limit.
  r.opts = std::move(opts);
  return r;
}

base::Status Response::Apply() const {
  selfupdate::Options up;
  up.TargetPath = opts.TargetPath;
  up.TargetMode = opts.TargetMode;
  // Both are always present, so both are always verified.
  up.Checksum = checksum;
  up.Signature = signature;
  up.PublicKey = opts.PublicKey;
  up.Verifier = selfupdate::NewECDSAVerifier();
  up.MaxUpdateSize = opts.MaxDownloadSize;
  // A patch may not announce a new executable larger than a whole download may be.
  if (patch == proto::PatchBSDIFF) up.Patcher = selfupdate::NewBSDiffPatcher(opts.MaxDownloadSize);
  // The target's permissions are checked before anything is downloaded.
  ARV_CHECK(up.CheckPermissions());

  // Only http and https, whatever transport the caller installed.
  ARV_CHECK(net::ParseURL(downloadURL));
  net::Request req{
      .method = "GET", .url = downloadURL, .close_connection = true, .max_body_bytes = opts.MaxDownloadSize};
  ARV_TRY(net::Response reply, opts.HTTPClient->Do(req));
  // Only statuses of 400 and above fail here. The Request-Id header is added to the message when
  // present, and the body is trimmed of surrounding space.
  if (reply.status_code >= 400) {
    std::string text = "error downloading patch";
    if (std::string id = reply.headers.Get("Request-Id"); !id.empty()) text += ", request " + id;
    text += ": ";
    text += base::TrimSpace(reply.body);
    return base::Fail(std::move(text));
  }
  // The body is the update: handed over, not copied.
  return selfupdate::Apply(std::move(reply.body), std::move(up));
}

}  // namespace arvolen
