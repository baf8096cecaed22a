// The HTTP side of the service double, for its route files (<name>_routes.cc) and for tests that
// add routes of their own. Each route file defines
//   void servicedouble::routes::<name>(Server& s)
// and registers its handlers with s.Route(); the build finds the files and calls every one of
// these functions when a Server starts. Handlers run on the double's threads, one per request.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "tests/service/server.h"

namespace servicedouble {

// What a route handler sees: the request (its body is in `body`) and the ":name" segments of its
// pattern, decoded.
struct Call {
  const httplib::Request& req;
  Blob body;  // never null
  std::map<std::string, std::string> params;
  std::string_view Body() const { return body->view(); }
  std::string Param(const std::string& name) const;
  // One query parameter of the raw target, decoded; empty when absent.
  std::string Query(std::string_view name) const;
};

// A class rather than an alias, so that server.h can declare Server::Route() without this header.
class Handler : public std::function<void(const Call&, httplib::Response&)> {
 public:
  using function::function;
};

// Writes a JSON error body with one entry per message.
void ReplyError(httplib::Response& res, int status, std::string message);
void ReplyJSON(httplib::Response& res, int status, std::string json);

}  // namespace servicedouble
