// The service's HTTP JSON API, as far as the release tool uses it.
#include <fmt/format.h>

#include "lib/api/json.h"
#include "tests/service/routes.h"

namespace servicedouble::routes {
namespace {

// A bearer token must be present (and equal the configured one, when there is one).
bool Authorized(Server& s, const Call& c, httplib::Response& res) {
  // The scheme match is case-sensitive, and the token is everything after the 7 characters of
  // "Bearer ", so "Bearer abc" gives "abc" while "bearer abc" or a bare "Bearer " gives an empty
  // token and a 401.
  std::string auth = c.req.get_header_value("Authorization");
  std::string token = auth.starts_with("Bearer ") ? auth.substr(7) : "";
  bool ok = !token.empty();
  if (ok) {
    auto lock = s.Lock();
    // An empty configured token accepts any non-empty bearer token; the state lock is taken only
    // for this comparison.
    ok = s.state().token.empty() || s.state().token == token;
  }
  if (!ok) ReplyError(res, 401, "unauthorized");
  return ok;
}

// Reads a JSON request body into a request record; answers 415 or 400 when it cannot.
template <typename T>
bool ReadBody(const Call& c, httplib::Response& res, T* out) {
  // A prefix test, so "application/json; charset=utf-8" passes; the content type is checked before
  // parsing, so a wrong type yields 415 even when the body is also malformed.
  if (!c.req.get_header_value("Content-Type").starts_with("application/json")) {
    ReplyError(res, 415, "content type must be application/json");
    return false;
  }
  auto st = api::UnmarshalJSON(c.Body(), out);
  if (!st) ReplyError(res, 400, "invalid request body: " + st.error().message());
  return bool(st);
}

bool IsHexSHA256(std::string_view s) {
  // Exactly 64 characters, the hex length of a 32-byte digest, and lower-case only: an upper-case
  // digit such as "A" fails the test.
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

void api(Server& s) {
  s.Route("POST", "/releases", [&s](const Call& c, httplib::Response& res) {
    api::CreateRelease in;
    // Short-circuit order means an unauthorized call gets 401 without its body being read or
    // validated.
    if (!Authorized(s, c, res) || !ReadBody(c, res, &in)) return;
    // The lock lives until the handler returns, so the app, version and duplicate checks and the
    // insert below all see one consistent state.
    auto lock = s.Lock();
    State& st = s.state();
    if (!st.apps.contains(in.AppSID)) return ReplyError(res, 404, "app not found");
    if (in.Version.empty()) return ReplyError(res, 422, "version must not be empty");
    if (st.FindRelease(in.AppSID, in.Version)) {
      return ReplyError(res, 422, "a release with this version already exists");
    }
    api::Release r;
    r.SID = st.NewSID("rel");
    r.Title = in.Title;
    r.Desc = in.Desc;
    r.Version = in.Version;
    r.App.SID = in.AppSID;
    r.Created = api::ISOTime::Now();
    st.releases[r.SID] = r;
    // The reply is built from Shown(r), while the stored record is r itself.
    ReplyJSON(res, 201, api::MarshalJSON(st.Shown(r)));
  });

  s.Route("GET", "/apps/:app/releases/version/:version", [&s](const Call& c, httplib::Response& res) {
    if (!Authorized(s, c, res)) return;
    auto lock = s.Lock();
    const api::Release* r = s.state().FindRelease(c.Param("app"), c.Param("version"));
    if (!r) return ReplyError(res, 404, "release not found");
    ReplyJSON(res, 200, api::MarshalJSON(s.state().Shown(*r)));
  });

  s.Route("GET", "/apps/:app/channels/name/:name", [&s](const Call& c, httplib::Response& res) {
    if (!Authorized(s, c, res)) return;
    auto lock = s.Lock();
    const ChannelRecord* ch = s.state().FindChannel(c.Param("app"), c.Param("name"));
    if (!ch) return ReplyError(res, 404, "channel not found");
    ReplyJSON(res, 200, api::MarshalJSON(ch->channel));
  });

  s.Route("GET", "/releases/:id/assets", [&s](const Call& c, httplib::Response& res) {
    if (!Authorized(s, c, res)) return;
    auto lock = s.Lock();
    const State& st = s.state();
    auto rel = st.releases.find(c.Param("id"));
    if (rel == st.releases.end()) return ReplyError(res, 404, "release not found");
    // Assets are looked up by the stored release key after the release is confirmed to exist, so
    // an unknown id is 404 rather than an empty list.
    ReplyJSON(res, 200, api::MarshalJSON(st.AssetsOf(rel->first)));
  });

  s.Route("DELETE", "/assets/:id", [&s](const Call& c, httplib::Response& res) {
    if (!Authorized(s, c, res)) return;
    auto lock = s.Lock();
    State& st = s.state();
    // erase returns the number removed; 0 means no such asset and the uploaded bytes are left
    // alone.
    if (!st.assets.erase(c.Param("id"))) return ReplyError(res, 404, "asset not found");
    st.asset_data.erase(c.Param("id"));
    // 204 is sent with no body.
    res.status = 204;
  });

  s.Route("POST", "/uploads", [&s](const Call& c, httplib::Response& res) {
    api::CreateUpload in;
    if (!Authorized(s, c, res) || !ReadBody(c, res, &in)) return;
    // The checksum is validated before the lock is taken, so malformed requests never touch shared
    // state.
    if (!IsHexSHA256(in.Checksum)) {
      return ReplyError(res, 422, "checksum must be 64 lower-case hexadecimal digits");
    }
    auto lock = s.Lock();
    State& st = s.state();
    UploadSlot u;
    // The shared counter is post-incremented, so with next_id at 7 this slot gets id "7", path
    // "uploads/7", and the counter becomes 8.
    u.id = std::to_string(st.next_id++);
    u.path = "uploads/" + u.id;
    u.checksum = in.Checksum;
    u.signature = SHA256Hex(fmt::format("signature {} {}", u.id, in.Checksum)).substr(0, 32);
    // The client receives both the storage URL carrying the signature and the bare path, which it
    // later sends back as upload_path to POST /assets.
    api::Upload out{fmt::format("{}/storage/{}?X-Amz-Signature={}", s.BaseURL(), u.path, u.signature), u.path};
    // The move happens after out is built because out reads u.path and u.signature.
    st.uploads[u.path] = std::move(u);
    ReplyJSON(res, 201, api::MarshalJSON(out));
  });

  s.Route("POST", "/assets", [&s](const Call& c, httplib::Response& res) {
    api::CreateAsset in;
    if (!Authorized(s, c, res) || !ReadBody(c, res, &in)) return;
    auto lock = s.Lock();
    State& st = s.state();
    auto rel = st.releases.find(in.ReleaseSID);
    if (rel == st.releases.end()) return ReplyError(res, 404, "release not found");
    // Only draft releases accept new assets.
    if (rel->second.State != dov::ReleaseState_draft) {
      return ReplyError(res, 422, "release is not a draft");
    }
    auto up = st.uploads.find(in.UploadPath);
    // A slot with no data means the upload URL was issued but no file was stored at it.
    if (up == st.uploads.end() || !up->second.data) {
      return ReplyError(res, 422, "no uploaded file at upload_path");
    }
    // The comparison is against the checksum declared when the upload slot was created, not one
    // recomputed from the stored bytes.
    if (up->second.checksum != in.Checksum) {
      return ReplyError(res, 422, "checksum does not match the uploaded file");
    }
    api::Asset a;
    a.SID = st.NewSID("asst");
    a.OS = in.OS;
    a.Arch = in.Arch;
    a.GoARM = in.GoARM;
    a.Checksum = in.Checksum;
    a.Signature = in.Signature;
    a.DownloadURL = s.BaseURL() + "/downloads/" + a.SID;
    a.ArchiveFormat = in.ArchiveFormat;
    // An absent compiler field becomes a default-constructed CompilerInfo.
    a.Compiler = in.Compiler.value_or(api::CompilerInfo{});
    a.Release = st.Shown(rel->second);
    // The size comes from the uploaded bytes, not from the request.
    a.Size = static_cast<int64_t>(up->second.data->size());
    a.Created = api::ISOTime::Now();
    st.assets[a.SID] = a;
    // The upload's data is filed under the new asset SID, which is the key DELETE /assets/:id
    // erases.
    st.asset_data[a.SID] = up->second.data;
    ReplyJSON(res, 201, api::MarshalJSON(a));
  });

  s.Route("POST", "/builds", [&s](const Call& c, httplib::Response& res) {
    api::CreateBuild in;
    if (!Authorized(s, c, res) || !ReadBody(c, res, &in)) return;
    auto lock = s.Lock();
    State& st = s.state();
    auto rel = st.releases.find(in.ReleaseSID);
    if (rel == st.releases.end()) return ReplyError(res, 404, "release not found");
    const ChannelRecord* ch = st.FindChannel(rel->second.App.SID, in.PublishChannel);
    if (!ch) return ReplyError(res, 404, "channel not found");
    // The new state comes from the configurable state_after_build, unlike publishing, which always
    // sets published.
    rel->second.State = st.state_after_build;
    st.published_to[rel->first].insert(ch->channel.SID);
    api::Build b;
    b.SID = st.NewSID("bld");
    b.Release = st.Shown(rel->second);
    b.Created = api::ISOTime::Now();
    st.builds.push_back(b);
    ReplyJSON(res, 201, api::MarshalJSON(b));
  });

  s.Route("POST", "/publishings", [&s](const Call& c, httplib::Response& res) {
    api::CreatePublishing in;
    if (!Authorized(s, c, res) || !ReadBody(c, res, &in)) return;
    auto lock = s.Lock();
    State& st = s.state();
    auto rel = st.releases.find(in.ReleaseSID);
    if (rel == st.releases.end()) return ReplyError(res, 404, "release not found");
    const ChannelRecord* ch = st.FindChannel(rel->second.App.SID, in.ChannelName);
    if (!ch) return ReplyError(res, 404, "channel not found");
    // No draft check here: a release in any state becomes published.
    rel->second.State = dov::ReleaseState_published;
    st.published_to[rel->first].insert(ch->channel.SID);
    api::Publishing p;
    p.SID = st.NewSID("pub");
    p.Created = api::ISOTime::Now();
    p.Channel = ch->channel;
    p.Release = st.Shown(rel->second);
    st.publishings.push_back(p);
    ReplyJSON(res, 201, api::MarshalJSON(p));
  });
}

}  // namespace servicedouble::routes
