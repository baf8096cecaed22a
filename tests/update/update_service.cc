/*
 * The update endpoint of a test HTTP server. Register installs the check route and four download
 * routes, with base_ used to build the download URLs the check hands out. SetOffer and ClearOffer
 * switch the one offer; Check records every request body and answers with JSON. mu_ guards offer_,
 * has_offer_ and checks_, which request handlers and test code can reach at the same time.
 */
#include "update_service.h"

#include <nlohmann/json.hpp>

namespace updatetest {

void UpdateRoutes::Register(httplib::Server& server, std::string base) {
  base_ = std::move(base);
  server.Post("/check", [this](const httplib::Request& req, httplib::Response& res) { Check(req, res); });
  server.Get("/downloads/full", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    res.set_content(offer_.executable, "application/octet-stream");
  });
  server.Get("/downloads/patch", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    res.set_content(offer_.patch, "application/octet-stream");
  });
  // A fixed response, so no lock is needed; clients see a 404 with a Request-Id header and a short
  // body.
  server.Get("/downloads/error", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_header("Request-Id", "req_0123456789");
    res.set_content("no such download\n", "text/plain");
  });
  // The redirect points at the full download on the same server, so base_ must already be set by
  // Register.
  server.Get("/downloads/redirect", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", base_ + "/downloads/full");
  });
}

void UpdateRoutes::SetOffer(Offer offer) {
  std::lock_guard lock(mu_);
  offer_ = std::move(offer);
  has_offer_ = true;
}

void UpdateRoutes::ClearOffer() {
  std::lock_guard lock(mu_);
  has_offer_ = false;
}

std::vector<std::string> UpdateRoutes::checks() {
  std::lock_guard lock(mu_);
  return checks_;
}

void UpdateRoutes::Check(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  // The body is recorded before validation, so rejected requests also appear in checks().
  checks_.push_back(req.body);
  // Passing false for allow_exceptions turns bad JSON into a discarded value, which fails
  // is_object and yields a 400.
  nlohmann::json in = nlohmann::json::parse(req.body, nullptr, false);
  if (!in.is_object() || req.get_header_value("User-Agent") != "ArvolenSDK/1.0") {
    res.status = 400;
    res.set_content("bad check request", "text/plain");
    return;
  }
  // A missing or non-string key reads as empty, which never matches a non-empty app ID.
  auto text = [&](const char* k) { return in.contains(k) && in[k].is_string() ? in[k].get<std::string>() : ""; };
  std::string current = text("current_sha256");
  nlohmann::json out = {{"available", false}};
  if (has_offer_ && text("app_id") == offer_.appID && text("channel") == offer_.channel &&
      current != offer_.checksumHex) {
    std::string kind = offer_.download;
    // With a patch present and current equal to patchBase, kind is "patch"; any other client gets
    // "full". patch_type is "bsdiff" only for the patch kind.
    if (kind.empty()) kind = !offer_.patch.empty() && current == offer_.patchBase ? "patch" : "full";
    out = {{"available", true},
           {"download_url", base_ + "/downloads/" + kind},
           {"checksum", offer_.checksumHex},
           {"signature", offer_.signatureHex},
           {"patch_type", kind == "patch" ? "bsdiff" : ""},
           {"release",
            {{"title", "Release " + offer_.version},
             {"version", offer_.version},
             {"description", "offered by the test double"},
             {"create_date", "2024-05-06T07:08:09Z"}}}};
  }
  res.set_content(out.dump(), "application/json");
}

}  // namespace updatetest
