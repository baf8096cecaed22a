// The double's own control API under /_double/, for scripts that run the standalone program:
// seed apps, channels and releases, script faults, read the request log and the state.
#include <nlohmann/json.hpp>

#include "lib/api/json.h"
#include "lib/dov/types.h"
#include "tests/service/routes.h"

namespace servicedouble {
namespace {

using nlohmann::json;

// Parse throws json::exception on malformed text. Seed catches it and returns a "seed: " error,
// and the faults route's handle wrapper turns it into a 400.
json Parse(std::string_view s) { return json::parse(s); }

// Headers become [name, value] pairs in an array rather than an object, so repeated header names
// all survive. body_size and body_sha256 let a script check a body without comparing its bytes.
json RequestJSON(const RecordedRequest& r) {
  json headers = json::array();
  for (const auto& [k, v] : r.headers) headers.push_back({k, v});
  return {{"method", r.method},    {"target", r.target},         {"headers", headers},
          {"body", r.body.view()}, {"body_size", r.body.size()}, {"body_sha256", SHA256Hex(r.body.view())}};
}

// Compact output (indent -1). Invalid UTF-8, such as in a binary request body, is replaced instead
// of throwing, so dumping the request log cannot fail on raw bytes.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Absent fields take defaults: any method and path as empty strings, one time, no delay and status
// 500. A field present with the wrong type throws json::exception, which the caller's handle
// reports as 400.
base::Result<Fault> FaultFromJSON(const json& j) {
  Fault f;
  f.method = j.value("method", "");
  f.path = j.value("path", "");
  f.times = j.value("times", 1);
  f.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
  f.delay_only = j.value("delay_only", false);
  f.drop_connection = j.value("drop_connection", false);
  f.close_without_reply = j.value("close_without_reply", false);
  f.status = j.value("status", 500);
  if (j.contains("errors")) {
    // The errors are wrapped as {"errors": ...} and run through kit's error-response parser, so a
    // malformed list fails with that parser's message.
    auto er = kit::UnmarshalErrorResponse(Dump({{"errors", j["errors"]}}));
    if (!er) return base::Fail(er.error());
    f.errors = std::move(er->Errors);
  }
  if (j.contains("body")) f.body = j["body"].get<std::string>();
  f.content_type = j.value("content_type", "");
  f.request_id = j.value("request_id", "");
  return f;
}

}  // namespace

// Apps, channels and releases are added one by one, so a failure partway leaves those already
// added in place.
base::Status Seed(Server& s, std::string_view text) {
  try {
    json j = Parse(text);
    if (j.contains("token")) {
      std::string token = j["token"].get<std::string>();
      s.WithState([&](State& st) {
        // A token set with token_fixed is kept, which is how --token holds over every seed.
        if (!st.token_fixed) st.token = std::move(token);
      });
    }
    for (const json& app : j.value("apps", json::array())) {
      api::App a = s.AddApp(app.value("id", ""), app.value("name", ""), app.value("slug", ""));
      for (const json& ch : app.value("channels", json::array())) s.AddChannel(a.SID, ch.get<std::string>());
      for (const json& rel : app.value("releases", json::array())) {
        // A release without "state" is a draft. A state string that ParseReleaseState rejects
        // fails the whole seed.
        dov::ReleaseState st = dov::ReleaseState_draft;
        if (rel.contains("state")) {
          auto parsed = dov::ParseReleaseState(rel["state"].get<std::string>());
          if (!parsed) return base::Fail(parsed.error());
          st = *parsed;
        }
        // at() throws json::out_of_range when "version" is missing, which the catch below reports.
        api::Release r = s.AddRelease(a.SID, rel.at("version").get<std::string>(), st);
        for (const json& ch : rel.value("channels", json::array())) {
          // The lock is held only for this lookup and insert, and is released at the end of each
          // iteration.
          auto lock = s.Lock();
          const ChannelRecord* c = s.state().FindChannel(a.SID, ch.get<std::string>());
          if (!c) return base::Fail("seed: release " + r.Version + ": no channel " + ch.dump() + " in app " + a.SID);
          // The channel must already exist in the same app, from this seed or an earlier one.
          // insert keeps a channel listed once however often it is named.
          s.state().published_to[r.SID].insert(c->channel.SID);
        }
      }
    }
  } catch (const json::exception& e) {
    return base::Fail(std::string("seed: ") + e.what());
  }
  return {};
}

namespace routes {

void control(Server& s) {
  // Only the faults route needs this wrapper, because Seed catches its own json exceptions.
  auto handle = [](httplib::Response& res, auto body) {
    try {
      body();
    } catch (const json::exception& e) {
      ReplyError(res, 400, e.what());
    }
  };

  s.Route("GET", "/_double/requests", [&s](const Call&, httplib::Response& res) {
    json out = json::array();
    for (const auto& r : s.Requests()) out.push_back(RequestJSON(r));
    ReplyJSON(res, 200, Dump(out));
  });

  s.Route("DELETE", "/_double/requests", [&s](const Call&, httplib::Response& res) {
    s.ClearRequests();
    res.status = 204;
  });

  s.Route("POST", "/_double/seed", [&s](const Call& c, httplib::Response& res) {
    auto st = Seed(s, c.Body());
    // Any seed error, whether from JSON or an unknown channel or state, answers 400 with its
    // message.
    if (!st) return ReplyError(res, 400, st.error().message());
    res.status = 204;
  });

  s.Route("POST", "/_double/faults", [&s, handle](const Call& c, httplib::Response& res) {
    handle(res, [&] {
      auto f = FaultFromJSON(Parse(c.Body()));
      if (!f) return ReplyError(res, 400, f.error().message());
      s.InjectFault(std::move(*f));
      res.status = 204;
    });
  });

  s.Route("DELETE", "/_double/faults", [&s](const Call&, httplib::Response& res) {
    s.ClearFaults();
    res.status = 204;
  });

  s.Route("GET", "/_double/state", [&s](const Call&, httplib::Response& res) {
    // The lock is held across the whole snapshot, so every list reflects the same moment.
    auto lock = s.Lock();
    const State& st = s.state();
    json out = {{"apps", json::array()},       {"channels", json::array()}, {"releases", json::array()},
                {"assets", json::array()},     {"uploads", json::array()},  {"builds", json::array()},
                {"publishings", json::array()}};
    for (const auto& [sid, a] : st.apps) out["apps"].push_back(Parse(api::MarshalJSON(a)));
    for (const auto& [sid, c] : st.channels) {
      json ch = Parse(api::MarshalJSON(c.channel));
      ch["app"] = c.app;
      out["channels"].push_back(ch);
    }
    for (const auto& [sid, r] : st.releases) {
      json rel = Parse(api::MarshalJSON(st.Shown(r)));
      // Strips the quotes from the state's JSON string, so "\"published\"" becomes published.
      rel["state"] = dov::MarshalJSON(r.State).substr(1, dov::MarshalJSON(r.State).size() - 2);
      out["releases"].push_back(rel);
    }
    for (const auto& [sid, a] : st.assets) out["assets"].push_back(Parse(api::MarshalJSON(a)));
    for (const auto& [path, u] : st.uploads) {
      out["uploads"].push_back({{"path", path},
                                {"checksum", u.checksum},
                                {"uploaded", u.data != nullptr},
                                {"size", u.data ? u.data->size() : 0},
                                {"content_type", u.content_type}});
    }
    for (const auto& b : st.builds) out["builds"].push_back(Parse(api::MarshalJSON(b)));
    for (const auto& p : st.publishings) out["publishings"].push_back(Parse(api::MarshalJSON(p)));
    ReplyJSON(res, 200, Dump(out));
  });
}

}  // namespace routes
}  // namespace servicedouble
