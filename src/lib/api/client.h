// The client of the service's HTTP JSON API: nine operations, each one HTTP exchange.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lib/api/json.h"
#include "lib/api/records.h"
#include "lib/kit/errors.h"
#include "net/http.h"

namespace api {

// The service's endpoint, used when BaseURL is empty.
inline constexpr std::string_view defaultAPIBaseURL = "https://api.arvolen.dev";

// The payload of the error of a call answered with a status of 300 or more:
// err.As<api::ClientError>().
struct ClientError : base::Payload {
  net::Response Response;          // status, code and headers; the body is in Body or Errors
  std::vector<kit::Error> Errors;  // the entries of a JSON error body
  std::string Body;                // the raw body, only when it was not such a record

  // "<status>: [{m map[]}]" with entries, else "<status>: <body>".
  std::string Text() const;
  // The "Request-Id" header (any case), or the empty text.
  std::string RequestID() const { return Response.headers.Get("Request-Id"); }
};

// The ClientError of an error (or of its causes), or nullptr.
inline const ClientError* AsClientError(const base::Error& err) { return err.As<ClientError>(); }

// True when the error is a ClientError with that status code.
bool IsStatus(const base::Error& err, int code);
inline bool IsNotFound(const base::Error& err) { return IsStatus(err, 404); }

// Holds no mutable state: one Client may serve many threads at once.
class Client {
 public:
  // Scheme and host, optionally a path prefix; "/" and the operation's path are appended as they
  // are. Empty means defaultAPIBaseURL. Only https is accepted, except for a loopback host, so
  // the token never crosses a network in the clear.
  std::string BaseURL;
  // Sent as a bearer token on every request.
  std::string Token;
  // Follows no redirects (the token would follow them); a 3xx fails the call like any status of
  // 300 or more.
  net::Client HTTP;

  base::Result<api::Release> CreateRelease(const api::CreateRelease& req) const;
  base::Result<api::Publishing> CreatePublishing(const api::CreatePublishing& req) const;
  base::Result<api::Upload> CreateUpload(const api::CreateUpload& req) const;
  base::Result<api::Build> CreateBuild(const api::CreateBuild& req) const;
  base::Result<api::Asset> CreateAsset(const api::CreateAsset& req) const;
  // Path parameters are sent as one path segment each; an empty one, "." or ".." is refused
  // before anything is sent.
  base::Result<api::Release> GetReleaseByVersion(std::string_view appID, std::string_view version) const;
  base::Result<api::Channel> GetChannelByName(std::string_view appID, std::string_view name) const;
  base::Result<std::vector<api::Asset>> GetAssetsByRelease(std::string_view releaseID) const;
  base::Status DeleteAsset(std::string_view assetID) const;

  // The full URL of an operation's path; refuses a base that would send the token in the clear.
  base::Result<std::string> url(std::string_view path) const;
};

}  // namespace api
