// The update endpoint: the check that the update library posts, and the downloads it names (the
// whole executable, a bsdiff patch, an error with a request ID, a redirect).
#include <nlohmann/json.hpp>

#include "tests/service/routes.h"
#include "tests/update/update_offer.h"

namespace servicedouble::routes {

// Adds the update check and its downloads. Both read the offer from the server's UpdateEndpoint
// extension under the server lock.
void update(Server& s) {
  s.Route("POST", "/update/check", [&s](const Call& c, httplib::Response& res) {
    // Parses without exceptions: bad JSON gives a discarded value, which is not an object and gets
    // 400. text() gives an empty string for a field that is missing or not a string.
    nlohmann::json in = nlohmann::json::parse(c.Body(), nullptr, false);
    if (!in.is_object()) return ReplyError(res, 400, "check body is not a JSON object");
    auto text = [&](const char* k) { return in.contains(k) && in[k].is_string() ? in[k].get<std::string>() : ""; };
    std::string current = text("current_sha256");

    auto lock = s.Lock();
    const auto& ep = s.Extension<updatetest::UpdateEndpoint>();
    const updatetest::Offer& o = ep.offer;
    nlohmann::json out = {{"available", false}};
    // Nothing is offered unless the endpoint is offering, the app and channel both match, and the
    // client's checksum differs from the offer's, so a client already on the offered build sees
    // available false.
    if (ep.offering && text("app_id") == o.appID && text("channel") == o.channel && current != o.checksumHex) {
      std::string kind = o.download;
      // A set download kind wins. Otherwise a patch is offered only when one exists and the client
      // runs its base, so a current equal to patchBase gives /update/downloads/patch and anything
      // else gives full.
      if (kind.empty()) kind = !o.patch.empty() && current == o.patchBase ? "patch" : "full";
      out = {{"available", true},
             {"download_url", s.BaseURL() + "/update/downloads/" + kind},
             {"checksum", o.checksumHex},
             {"signature", o.signatureHex},
             {"patch_type", kind == "patch" ? "bsdiff" : ""},
             {"release",
              {{"title", "Release " + o.version},
               {"version", o.version},
               {"description", "offered by the service double"},
               {"create_date", "2024-05-06T07:08:09Z"}}}};
    }
    ReplyJSON(res, 200, out.dump());
  });

  s.Route("GET", "/update/downloads/:kind", [&s](const Call& c, httplib::Response& res) {
    std::string kind = c.Param("kind");
    // The error and redirect kinds need no offer, so they are answered before the lock is taken.
    // The redirect points at the full download, and any other unknown kind ends in 404.
    if (kind == "error") {
      res.status = 404;
      res.set_header("Request-Id", "req_0123456789");
      res.set_content("no such download\n", "text/plain");
      return;
    }
    if (kind == "redirect") {
      res.status = 302;
      res.set_header("Location", s.BaseURL() + "/update/downloads/full");
      return;
    }
    auto lock = s.Lock();
    const updatetest::Offer& o = s.Extension<updatetest::UpdateEndpoint>().offer;
    if (kind == "full") return res.set_content(o.executable, "application/octet-stream");
    if (kind == "patch") return res.set_content(o.patch, "application/octet-stream");
    ReplyError(res, 404, "no such download");
  });
}

}  // namespace servicedouble::routes
