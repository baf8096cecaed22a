// The storage side: the PUT of an uploaded binary to the address CreateUpload handed out, and
// the downloads of stored assets.
#include "tests/service/routes.h"

namespace servicedouble::routes {

void upload(Server& s) {
  s.Route("PUT", "/storage/uploads/:id", [&s](const Call& c, httplib::Response& res) {
    // The address carries its own credential; a service token along with it is an error, as a
    // presigned storage address takes only one way of signing.
    if (c.req.has_header("Authorization")) {
      return ReplyError(res, 400, "only one auth mechanism allowed");
    }
    std::string sha = c.req.get_header_value("X-Amz-Content-Sha256");
    if (sha.empty()) return ReplyError(res, 400, "missing X-Amz-Content-Sha256");
    if (sha != SHA256Hex(c.Body())) {
      return ReplyError(res, 400, "X-Amz-Content-Sha256 does not match the body");
    }
    auto lock = s.Lock();
    auto it = s.state().uploads.find("uploads/" + c.Param("id"));
    if (it == s.state().uploads.end() || c.Query("X-Amz-Signature") != it->second.signature) {
      return ReplyError(res, 403, "signature does not match");
    }
    if (sha != it->second.checksum) {
      return ReplyError(res, 400, "body does not match the checksum of the upload");
    }
    it->second.data = c.body;
    it->second.content_type = c.req.get_header_value("Content-Type");
    res.status = 200;
  });

  s.Route("GET", "/downloads/:id", [&s](const Call& c, httplib::Response& res) {
    auto lock = s.Lock();
    auto it = s.state().asset_data.find(c.Param("id"));
    if (it == s.state().asset_data.end()) return ReplyError(res, 404, "asset not found");
    std::string_view bytes = it->second->view();
    res.set_content(bytes.data(), bytes.size(), "application/octet-stream");
  });
}

}  // namespace servicedouble::routes
