// The download page of a channel, the address a channel's download_page_url names: a plain HTML
// list of the releases published to the channel, newest first, with a download link for each of
// their assets.
#include <fmt/format.h>

#include "lib/dov/types.h"
#include "tests/service/routes.h"

namespace servicedouble::routes {
namespace {

// Text as HTML element content or a quoted attribute value.
std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The text form of an enumeration value, without the quotes of its JSON.
template <typename E>
std::string Name(E v) {
  std::string json = dov::MarshalJSON(v);
  return json.size() >= 2 ? json.substr(1, json.size() - 2) : json;
}

// "linux_amd64", or "linux_arm7" for an ARM level, as the release tool's platforms read.
std::string PlatformName(const api::Asset& a) {
  return Name(a.OS) + "_" + (a.GoARM != dov::GoARM_GoARMUdef ? Name(a.GoARM) : Name(a.Arch));
}

std::string Page(const State& st, const api::App& app, const ChannelRecord& ch) {
  std::string title = EscapeHTML(app.Name) + ": " + EscapeHTML(ch.channel.Name);
  std::string html = fmt::format(
      "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>{0}</title></head>\n<body>\n"
      "<h1>{0}</h1>\n",
      title);
  std::vector<api::Release> releases = st.PublishedTo(ch.channel.SID);
  if (releases.empty()) html += "<p>No release has been published to this channel.</p>\n";
  for (const api::Release& r : releases) {
    html += fmt::format("<h2>{} <small>(version {})</small></h2>\n<ul>\n", EscapeHTML(r.Title), EscapeHTML(r.Version));
    for (const api::Asset& a : st.AssetsOf(r.SID)) {
      html += fmt::format("<li><a href=\"{}\">{}</a> {}, {} bytes, SHA-256 <code>{}</code></li>\n",
                          EscapeHTML(a.DownloadURL), EscapeHTML(PlatformName(a)), EscapeHTML(Name(a.ArchiveFormat)),
                          a.Size, EscapeHTML(a.Checksum));
    }
    html += "</ul>\n";
  }
  return html + "</body>\n</html>\n";
}

}  // namespace

void download_page(Server& s) {
  s.Route("GET", "/dl/:app/:channel", [&s](const Call& c, httplib::Response& res) {
    auto lock = s.Lock();
    const State& st = s.state();
    auto app = st.apps.find(c.Param("app"));
    const ChannelRecord* ch = app == st.apps.end() ? nullptr : st.FindChannel(app->first, c.Param("channel"));
    if (!ch) {
      res.status = 404;
      res.set_content("<!DOCTYPE html>\n<p>No such channel.</p>\n", "text/html; charset=utf-8");
      return;
    }
    res.set_content(Page(st, app->second, *ch), "text/html; charset=utf-8");
  });
}

}  // namespace servicedouble::routes
