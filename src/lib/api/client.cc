/*
 * Turns each API operation into one HTTP exchange. The public methods build a path, running
 * caller-supplied values through Segment first. doJSON then resolves the path against the base URL
 * through url(), attaches the bearer token and sends the request through the Client's HTTP member.
 * A body under 300 is decoded into the result record; any other status is wrapped in a
 * ClientError. Nothing is kept between calls, and every failure (bad segment, refused base,
 * transport error, status, decode) is returned as a failed Result or Status.
 */
#include "lib/api/client.h"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "base/format.h"

namespace api {
namespace {

// One path segment of a call, percent-encoded; refused when it could name another resource.
base::Result<std::string> Segment(std::string_view what, std::string_view v) {
  // An empty value would leave an empty path level, and "." or ".." are dot-segments that URL
  // resolution can fold into a parent path. Each is refused with its value quoted, for example
  // `api: invalid version ""`.
  if (v.empty() || v == "." || v == "..") {
    return base::Fail(fmt::format("api: invalid {} {}", what, base::Quote(v)));
  }
  // Escaping happens only after the checks, so what is escaped is a value already known to name
  // one level.
  return net::EscapePathSegment(v);
}

}  // namespace

// With parsed entries, kit::FormatErrors renders them after the status; otherwise the raw body
// follows the status and may be empty.
std::string ClientError::Text() const {
  if (!Errors.empty()) return fmt::format("{}: {}", Response.status, kit::FormatErrors(Errors));
  return fmt::format("{}: {}", Response.status, Body);
}

bool IsStatus(const base::Error& err, int code) {
  // Any error without that payload, such as a transport failure, gives nullptr here, so the result
  // is false.
  const ClientError* ce = err.As<ClientError>();
  return ce && ce->Response.status_code == code;
}

base::Result<std::string> Client::url(std::string_view path) const {
  std::string base = BaseURL.empty() ? std::string(defaultAPIBaseURL) : BaseURL;
  ARV_TRY(net::URL u, net::ParseURL(base));
  // The check runs before any path is appended, so a plain-http remote base fails every call
  // before doJSON builds a request carrying the token.
  if (u.scheme != "https" && !net::IsLoopbackHost(u.host)) {
    return base::Fail(
        fmt::format("api: refusing base URL {}: the token is only sent over https (or http to a loopback address)",
                    base::Quote(base)));
  }
  return base + "/" + std::string(path);
}

namespace {

// Builds, sends and reads one call. `body` is the encoded request record, if any; `decode` reads
// a success body into the result record, if any.
template <typename Decode>
base::Status doJSON(const Client& c, const char* method, std::string_view path, std::optional<std::string> body,
                    Decode decode) {
  // Resolving first means a refused base returns before any header is set or anything is sent.
  ARV_TRY(std::string url, c.url(path));
  net::Request req;
  req.method = method;
  req.url = std::move(url);
  // do: both headers on every request; a call without a body carries an empty Content-Type.
  req.headers.Set("Authorization", "Bearer " + c.Token);
  req.headers.Set("Content-Type", body ? "application/json" : "");
  req.body = std::move(body);
  // From here on resp holds a status and a body, whatever that status is.
  ARV_TRY(net::Response resp, c.HTTP.Do(req));

  // parseResp
  if (resp.status_code < 300) return decode(resp.body);
  // The payload is built on the heap and its pointer is handed to base::Error together with the
  // message.
  auto ce = std::make_shared<ClientError>();
  // A body that reads as the service's error record keeps only its entries; otherwise the raw text
  // goes to Body. Either way resp.body is cleared before resp is moved into Response, so the body
  // is not stored twice.
  if (auto er = kit::UnmarshalErrorResponse(resp.body)) {
    ce->Errors = std::move(er->Errors);
    resp.body.clear();
  } else {
    ce->Body = std::move(resp.body);
    resp.body.clear();
  }
  ce->Response = std::move(resp);
  // Text() is computed in its own statement because ce is moved in the next one.
  std::string text = ce->Text();
  return base::Fail(base::Error(std::move(text), std::move(ce)));
}

template <typename Out>
auto Into(Out* out) {
  // The lambda keeps only the pointer, so out must outlive the doJSON call; every caller here
  // passes a local of its own frame.
  return [out](const std::string& body) { return UnmarshalJSON(body, out); };
}

auto Discard() {
  // Used where the success body is ignored: any body under status 300, even one that is not JSON,
  // succeeds.
  return [](const std::string&) -> base::Status { return {}; };
}

template <typename Out, typename Req>
base::Result<Out> Post(const Client& c, std::string_view path, const Req& req) {
  Out out;
  // MarshalJSON's string becomes an engaged optional, so every POST carries a body and the
  // application/json Content-Type.
  ARV_CHECK(doJSON(c, "POST", path, MarshalJSON(req), Into(&out)));
  return out;
}

}  // namespace

base::Result<Release> Client::CreateRelease(const api::CreateRelease& req) const {
  return Post<Release>(*this, "releases", req);
}

base::Result<Publishing> Client::CreatePublishing(const api::CreatePublishing& req) const {
  return Post<Publishing>(*this, "publishings", req);
}

base::Result<Upload> Client::CreateUpload(const api::CreateUpload& req) const {
  return Post<Upload>(*this, "uploads", req);
}

// The Create paths are fixed strings with no caller-supplied part, so they skip Segment.
base::Result<Build> Client::CreateBuild(const api::CreateBuild& req) const { return Post<Build>(*this, "builds", req); }

base::Result<Asset> Client::CreateAsset(const api::CreateAsset& req) const { return Post<Asset>(*this, "assets", req); }

base::Result<Release> Client::GetReleaseByVersion(std::string_view appID, std::string_view version) const {
  // Segments are checked in order and the first failure returns; an empty appID fails with "api:
  // invalid application ID" before anything is sent.
  ARV_TRY(std::string app, Segment("application ID", appID));
  ARV_TRY(std::string ver, Segment("version", version));
  Release out;
  ARV_CHECK(doJSON(*this, "GET", fmt::format("apps/{}/releases/version/{}", app, ver), std::nullopt, Into(&out)));
  return out;
}

base::Result<Channel> Client::GetChannelByName(std::string_view appID, std::string_view name) const {
  ARV_TRY(std::string app, Segment("application ID", appID));
  ARV_TRY(std::string ch, Segment("channel name", name));
  Channel out;
  ARV_CHECK(doJSON(*this, "GET", fmt::format("apps/{}/channels/name/{}", app, ch), std::nullopt, Into(&out)));
  return out;
}

base::Result<std::vector<Asset>> Client::GetAssetsByRelease(std::string_view releaseID) const {
  ARV_TRY(std::string rel, Segment("release ID", releaseID));
  std::vector<Asset> out;
  // The vector overload of UnmarshalJSON reads a JSON array here, and a "null" body gives an empty
  // list.
  ARV_CHECK(doJSON(*this, "GET", fmt::format("releases/{}/assets", rel), std::nullopt, Into(&out)));
  return out;
}

base::Status Client::DeleteAsset(std::string_view assetID) const {
  ARV_TRY(std::string id, Segment("asset ID", assetID));
  // DELETE sends no body, and its success reply is discarded unread.
  return doJSON(*this, "DELETE", fmt::format("assets/{}", id), std::nullopt, Discard());
}

}  // namespace api
