// The double itself: storage checks, faults, the request log, the control routes and the program.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "lib/api/client.h"
#include "lib/dov/init.h"
#include "net/http.h"
#include "platform/platform.h"
#include "tests/service/routes.h"
#include "testsupport/files.h"

namespace {

using servicedouble::Fault;
using servicedouble::Server;
using servicedouble::SHA256Hex;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Each test gets a started double with one app, app_x, that has one channel, stable, and an API
// client aimed at it with the token tok. Several checks below rely on exactly that seed, for
// instance the 404 for app_x's missing beta channel.
class DoubleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dov::Init());
    ASSERT_TRUE(net::Init());
    ASSERT_TRUE(srv_.Start());
    srv_.AddApp("app_x");
    srv_.AddChannel("app_x", "stable");
    client_ = {srv_.BaseURL(), "tok", {}};
  }

  // Sends a raw PUT the way storage receives one. An empty sha or auth leaves that header out
  // entirely, which is how the cases below test a missing checksum. A transport failure is
  // reported and turns into a default Response, so the status comparison fails instead of the test
  // crashing.
  net::Response Put(const std::string& url, const std::string& body, const std::string& sha,
                    const std::string& auth = "") {
    net::Request req{.method = "PUT", .url = url, .body = body};
    req.headers.Set("Content-Type", "application/octet-stream");
    if (!sha.empty()) req.headers.Set("X-Amz-Content-Sha256", sha);
    if (!auth.empty()) req.headers.Set("Authorization", auth);
    auto resp = net::Client().Do(req);
    EXPECT_TRUE(resp) << resp.error().message();
    return resp ? *resp : net::Response{};
  }

  Server srv_;
  api::Client client_;
};

TEST_F(DoubleTest, UploadChecksTheBodyAgainstItsChecksum) {
  std::string data = "the binary";
  std::string sum = SHA256Hex(data);
  auto up = client_.CreateUpload({sum});
  ASSERT_TRUE(up);
  // Cutting at the first '?' drops the whole query string, signature included, so the storage
  // route answers this address with 403.
  std::string unsigned_url = up->URL.substr(0, up->URL.find('?'));
  // The storage route checks in a fixed order: an Authorization header first, then the checksum
  // header against the body, then the signature, then the body against the checksum given to
  // CreateUpload. Each failing case trips the first check it reaches, and only the last case
  // passes all of them.
  struct Case {
    std::string url, body, sha, auth;
    int status;
  } cases[] = {
      {up->URL, data, "", "", 400},                     // no checksum header
      {up->URL, data + "!", sum, "", 400},              // body differs from the header
      {up->URL, "other", SHA256Hex("other"), "", 400},  // body differs from CreateUpload's
      {unsigned_url, data, sum, "", 403},               // no signature
      {up->URL + "0", data, sum, "", 403},              // wrong signature
      {up->URL, data, sum, "Bearer tok", 400},          // a service credential along with it
      {up->URL, data, sum, "", 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Put(c.url, c.body, c.sha, c.auth).status_code, c.status) << c.url << " " << c.body;
  }
  // Only the last, accepted PUT stores anything, so the upload under up->Path must hold the
  // original bytes and the request's Content-Type.
  auto uploaded = srv_.WithState([&](servicedouble::State& s) { return s.uploads.at(up->Path); });
  ASSERT_TRUE(uploaded.data);
  EXPECT_EQ(*uploaded.data, data);
  EXPECT_EQ(uploaded.content_type, "application/octet-stream");
}

// A body of several MB takes the other way in (memory of its own); it must arrive the same,
// for the checksum, the upload, the request log and a download of the asset made from it.
TEST_F(DoubleTest, LargeUploadArrivesWhole) {
  // 3 << 20 is 3,145,728 bytes.
  std::string data(3 << 20, '\0');
  // Each byte is computed from its index, so bytes moved, dropped or cut off anywhere in the body
  // would change both the checksum and the comparisons below.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 131 + (i >> 16));
  std::string sum = SHA256Hex(data);
  auto up = client_.CreateUpload({sum});
  ASSERT_TRUE(up);
  ASSERT_EQ(Put(up->URL, data, sum).status_code, 200);
  auto uploaded = srv_.WithState([&](servicedouble::State& s) { return s.uploads.at(up->Path); });
  ASSERT_TRUE(uploaded.data);
  // The stored upload, the logged request body and the download further down are each compared
  // with the whole 3 MB string.
  EXPECT_TRUE(uploaded.data->view() == data);
  // The pattern is matched against the path, so '.*' takes every PUT, and exactly one was sent.
  auto puts = srv_.Requests("PUT", ".*");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_TRUE(puts[0].body.view() == data);

  auto rel = client_.CreateRelease({"Release 1.0", "", "app_x", "1.0"});
  ASSERT_TRUE(rel);
  // The checksum and the upload path tie the new asset to the bytes just stored, so its download
  // URL must return them.
  api::CreateAsset ca{dov::OS_linux,          dov::Arch_amd64, dov::GoARM_GoARMUdef, sum, "5ig", {}, rel->SID,
                      dov::ArchiveFormat_raw, up->Path};
  auto asset = client_.CreateAsset(ca);
  ASSERT_TRUE(asset) << asset.error().message();
  auto got = net::Client().Do({.url = asset->DownloadURL});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status_code, 200);
  EXPECT_TRUE(got->body == data);
}

// SetToken replaces the token the double accepts, so a wrong or empty bearer token gets 401.
TEST_F(DoubleTest, APIRefusesWhatTheServiceWould) {
  srv_.SetToken("right");
  client_.Token = "wrong";
  EXPECT_TRUE(api::IsStatus(client_.GetChannelByName("app_x", "stable").error(), 401));
  client_.Token = "";
  EXPECT_TRUE(api::IsStatus(client_.GetChannelByName("app_x", "stable").error(), 401));
  client_.Token = "right";
  ASSERT_TRUE(client_.GetChannelByName("app_x", "stable"));

  // An unknown app is not found, and a second release with an existing version is refused with
  // 422. An upload whose checksum is ABC is refused with 422 as well.
  EXPECT_TRUE(api::IsNotFound(client_.CreateRelease({"t", "", "app_nope", "1.0"}).error()));
  ASSERT_TRUE(client_.CreateRelease({"t", "", "app_x", "1.0"}));
  EXPECT_TRUE(api::IsStatus(client_.CreateRelease({"t", "", "app_x", "1.0"}).error(), 422));
  EXPECT_TRUE(api::IsStatus(client_.CreateUpload({"ABC"}).error(), 422));

  api::Release pub = srv_.AddRelease("app_x", "0.9", dov::ReleaseState_published);
  EXPECT_EQ(pub.App.SID, "app_x");
  // The published release gets 422, and so does a draft that names an upload path that was never
  // handed out.
  auto asset = client_.CreateAsset({.ReleaseSID = pub.SID, .UploadPath = "uploads/1"});
  EXPECT_TRUE(api::IsStatus(asset.error(), 422));
  api::Release draft = srv_.AddRelease("app_x", "1.1");
  asset = client_.CreateAsset({.ReleaseSID = draft.SID, .UploadPath = "uploads/none"});
  EXPECT_TRUE(api::IsStatus(asset.error(), 422));
  // app_x has no beta channel, so the build is not found.
  EXPECT_TRUE(api::IsNotFound(client_.CreateBuild({draft.SID, "beta"}).error()));

  // A POST body must be JSON.
  net::Request raw{.method = "POST", .url = srv_.BaseURL() + "/releases", .body = "{}"};
  raw.headers.Set("Authorization", "Bearer right");
  raw.headers.Set("Content-Type", "text/plain");
  // A JSON body sent as text/plain gets 415. With the right type, a truncated body gets 400.
  EXPECT_EQ(net::Client().Do(raw)->status_code, 415);
  raw.headers.Set("Content-Type", "application/json");
  raw.body = "{";
  EXPECT_EQ(net::Client().Do(raw)->status_code, 400);
}

TEST_F(DoubleTest, BuildPublishesAndSeededAssetsAreListed) {
  api::Release rel = srv_.AddRelease("app_x", "3.0");
  // AddAsset stores the bytes and sets the checksum to their SHA-256 without any upload, and its
  // download URL serves those bytes.
  api::Asset a =
      srv_.AddAsset(rel.SID, dov::OS_darwin, dov::Arch_arm64, dov::GoARM_GoARMUdef, dov::ArchiveFormat_tgz, "tarball");
  auto assets = client_.GetAssetsByRelease(rel.SID);
  ASSERT_TRUE(assets);
  ASSERT_EQ(assets->size(), 1u);
  EXPECT_EQ((*assets)[0].SID, a.SID);
  EXPECT_EQ((*assets)[0].Checksum, SHA256Hex("tarball"));
  EXPECT_EQ((*assets)[0].ArchiveFormat, dov::ArchiveFormat_tgz);
  auto dl = net::Client().Do({.url = (*assets)[0].DownloadURL});
  ASSERT_TRUE(dl);
  EXPECT_EQ(dl->body, "tarball");

  // Building a draft to a channel publishes it, and the build is recorded once in the state.
  ASSERT_TRUE(client_.CreateBuild({rel.SID, "stable"}));
  auto after = client_.GetReleaseByVersion("app_x", "3.0");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->State, dov::ReleaseState_published);
  EXPECT_EQ(srv_.WithState([](servicedouble::State& s) { return s.builds.size(); }), 1u);
}

TEST_F(DoubleTest, FaultsMatchMethodPathAndCount) {
  // The fault matches POST /uploads only and is used up after two hits. The GET in between does
  // not count toward them, so the third upload goes through.
  srv_.InjectFault({.method = "POST", .path = "/uploads", .times = 2, .status = 503});
  std::string sum = SHA256Hex("x");
  EXPECT_TRUE(api::IsStatus(client_.CreateUpload({sum}).error(), 503));
  EXPECT_TRUE(client_.GetChannelByName("app_x", "stable"));  // another route is not hit
  EXPECT_TRUE(api::IsStatus(client_.CreateUpload({sum}).error(), 503));
  EXPECT_TRUE(client_.CreateUpload({sum}));

  // With delay_only the requests are held back but still answered normally, so both calls succeed.
  // ClearFaults removes this fault so it cannot affect the one below.
  srv_.InjectFault({.path = "/apps/.*", .times = -1, .delay = std::chrono::milliseconds(1), .delay_only = true});
  EXPECT_TRUE(client_.GetChannelByName("app_x", "stable"));
  EXPECT_TRUE(client_.GetChannelByName("app_x", "stable"));
  srv_.ClearFaults();

  // The client error keeps the fault's raw body, its request ID and the text/html Content-Type the
  // double sends with it.
  srv_.InjectFault({.path = "/apps/.*", .status = 500, .body = "<p>down</p>", .request_id = "r-1"});
  auto err = client_.GetChannelByName("app_x", "stable").error();
  const api::ClientError* ce = err.As<api::ClientError>();
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->Body, "<p>down</p>");
  EXPECT_EQ(ce->RequestID(), "r-1");
  EXPECT_EQ(ce->Response.headers.Get("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(DoubleTest, RequestLogKeepsWhatWasSent) {
  // A path with no route still answers 404 and is still logged.
  net::Request req{.method = "POST", .url = srv_.BaseURL() + "/nowhere/a%2Fb?x=1&y=%20", .body = "raw"};
  req.headers.Set("X-Custom", "Value");
  auto resp = net::Client().Do(req);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status_code, 404);
  auto log = srv_.Requests("POST", "/nowhere/.*");
  ASSERT_EQ(log.size(), 1u);
  // target keeps the query and the percent-encoding as sent. path drops the query but leaves %2F
  // undecoded.
  EXPECT_EQ(log[0].target, "/nowhere/a%2Fb?x=1&y=%20");
  EXPECT_EQ(log[0].path, "/nowhere/a%2Fb");
  EXPECT_EQ(log[0].body, "raw");
  // Header lookup ignores case, and values the server adds itself, such as REMOTE_ADDR, are not
  // among the logged headers.
  EXPECT_EQ(log[0].Header("x-custom"), "Value");
  EXPECT_FALSE(log[0].HasHeader("REMOTE_ADDR"));
  srv_.ClearRequests();
  EXPECT_TRUE(srv_.Requests().empty());
}

TEST_F(DoubleTest, ControlRoutes) {
  net::Client http;
  std::string base = srv_.BaseURL();
  // Seeding over the control route answers 204. The app, its beta channel and a published 1.0 are
  // then visible through the ordinary API.
  auto seed = http.Do({.method = "POST",
                       .url = base + "/_double/seed",
                       .body = R"({"apps":[{"id":"app_s","channels":["beta"],)"
                               R"("releases":[{"version":"1.0","state":"published"}]}]})"});
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->status_code, 204);
  auto rel = client_.GetReleaseByVersion("app_s", "1.0");
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->State, dov::ReleaseState_published);
  EXPECT_TRUE(client_.GetChannelByName("app_s", "beta"));

  // The fault's errors array becomes the error text the client builds: 418 with the single message
  // no.
  auto fault = http.Do({.method = "POST",
                        .url = base + "/_double/faults",
                        .body = R"({"path":"/releases","status":418,"errors":[{"message":"no"}],"request_id":"q"})"});
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->status_code, 204);
  auto created = client_.CreateRelease({"t", "", "app_s", "2.0"});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "418 I'm a teapot: [{no map[]}]");

  auto log = http.Do({.url = base + "/_double/requests"});
  ASSERT_TRUE(log);
  auto j = nlohmann::json::parse(log->body);
  // The three entries are GetReleaseByVersion, GetChannelByName and the faulted CreateRelease. The
  // seed, fault and log requests are left out, so j[2] is the POST to /releases.
  ASSERT_EQ(j.size(), 3u);  // the control routes are not in it
  EXPECT_EQ(j[2]["method"], "POST");
  EXPECT_EQ(j[2]["target"], "/releases");
  // Each logged entry carries the body and its SHA-256 side by side.
  EXPECT_EQ(j[2]["body_sha256"], SHA256Hex(j[2]["body"].get<std::string>()));

  auto state = http.Do({.url = base + "/_double/state"});
  ASSERT_TRUE(state);
  auto st = nlohmann::json::parse(state->body);
  EXPECT_EQ(st["releases"][0]["state"], "published");
  // The two channels are stable from SetUp and the seeded beta. The faulted CreateRelease added no
  // release, so the first release is the seeded one.
  EXPECT_EQ(st["channels"].size(), 2u);

  // A malformed seed body gets 400.
  auto bad = http.Do({.method = "POST", .url = base + "/_double/seed", .body = "{"});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status_code, 400);
}

// A channel's download page lists the releases published to it, newest first, each asset with a
// link to its bytes; every text that comes from the data is escaped.
TEST_F(DoubleTest, DownloadPageListsTheChannelsPublishedReleases) {
  // Names full of <, >, & and quotes check that every text taken from the data reaches the page
  // escaped, as in the title below.
  srv_.AddApp("app_h", "<hello> & \"co\"");
  api::Channel stable = srv_.AddChannel("app_h", "it's <new>");
  srv_.AddChannel("app_h", "beta");

  api::Release built = srv_.AddRelease("app_h", "1.0");
  api::Asset amd64 = srv_.AddAsset(built.SID, dov::OS_linux, dov::Arch_amd64, dov::GoARM_GoARMUdef,
                                   dov::ArchiveFormat_raw, "amd64 bytes");
  api::Asset arm7 =
      srv_.AddAsset(built.SID, dov::OS_linux, dov::Arch_arm, dov::GoARM_arm7, dov::ArchiveFormat_raw, "arm bytes");
  // 1.0 reaches the channel through a build and 2.0 through a direct publishing. 3.0-draft stays
  // unpublished and 4.0-beta goes to the other channel, so neither may appear.
  ASSERT_TRUE(client_.CreateBuild({built.SID, "it's <new>"}));
  api::Release direct = srv_.AddRelease("app_h", "2.0 <rc> & 'x'");
  api::Asset win = srv_.AddAsset(direct.SID, dov::OS_windows, dov::Arch_amd64, dov::GoARM_GoARMUdef,
                                 dov::ArchiveFormat_zip, "zip bytes");
  ASSERT_TRUE(client_.CreatePublishing({"it's <new>", direct.SID}));
  srv_.AddRelease("app_h", "3.0-draft");
  api::Release elsewhere = srv_.AddRelease("app_h", "4.0-beta");
  ASSERT_TRUE(client_.CreatePublishing({"beta", elsewhere.SID}));

  auto page = net::Client().Do({.url = stable.DownloadPageURL});
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->status_code, 200);
  EXPECT_THAT(page->headers.Get("Content-Type"), StartsWith("text/html"));
  const std::string& html = page->body;
  EXPECT_THAT(html, HasSubstr("<title>&lt;hello&gt; &amp; &quot;co&quot;: it&#39;s &lt;new&gt;</title>"));
  // Each asset line gives its platform label, archive format, byte count and checksum. "amd64
  // bytes" is 11 bytes long, and "arm bytes" and "zip bytes" are 9 each. GoARM arm7 turns
  // linux_arm into the label linux_arm7.
  struct Want {
    const api::Asset& asset;
    std::string line;
  } wants[] = {
      {amd64, "\">linux_amd64</a> raw, 11 bytes, SHA-256 <code>" + SHA256Hex("amd64 bytes") + "</code>"},
      {arm7, "\">linux_arm7</a> raw, 9 bytes, SHA-256 <code>" + SHA256Hex("arm bytes") + "</code>"},
      {win, "\">windows_amd64</a> zip, 9 bytes, SHA-256 <code>" + SHA256Hex("zip bytes") + "</code>"},
  };
  for (const auto& w : wants) {
    EXPECT_THAT(html, HasSubstr("<a href=\"" + w.asset.DownloadURL + w.line)) << w.asset.SID;
  }
  // 2.0 was added after 1.0 and must come first, and 1.0's assets must follow 1.0's own heading.
  size_t newer =
      html.find("<h2>Release 2.0 &lt;rc&gt; &amp; &#39;x&#39; <small>(version 2.0 &lt;rc&gt; &amp; &#39;x&#39;)");
  size_t older = html.find("<h2>Release 1.0 <small>(version 1.0)</small></h2>");
  ASSERT_NE(newer, std::string::npos) << html;
  ASSERT_NE(older, std::string::npos) << html;
  EXPECT_LT(newer, older);
  EXPECT_LT(html.find(amd64.DownloadURL), html.find(arm7.DownloadURL));  // in the order they were made
  EXPECT_GT(html.find(amd64.DownloadURL), older);
  EXPECT_THAT(html, Not(HasSubstr("3.0-draft")));
  EXPECT_THAT(html, Not(HasSubstr("4.0-beta")));

  // The links lead to the bytes.
  auto dl = net::Client().Do({.url = arm7.DownloadURL});
  ASSERT_TRUE(dl);
  EXPECT_EQ(dl->body, "arm bytes");

  // A channel with nothing published says so; an unknown app or channel has no page.
  auto empty = net::Client().Do({.url = srv_.BaseURL() + "/dl/app_x/stable"});
  // app_x's stable channel exists but has nothing published, so it still gets a 200 page.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status_code, 200);
  EXPECT_THAT(empty->body, HasSubstr("No release has been published to this channel."));
  // app_x has no beta channel and app_nope does not exist. app_h's only channels are it's <new>
  // and beta, so all three paths give 404.
  for (const char* path : {"/dl/app_x/beta", "/dl/app_nope/stable", "/dl/app_h/stable"}) {
    auto none = net::Client().Do({.url = srv_.BaseURL() + path});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status_code, 404) << path;
  }
}

// Seeded releases are on the download pages of the channels they name.
TEST_F(DoubleTest, SeededReleasesNameTheirChannels) {
  // Seed takes the same JSON as the seed route. A release's channels list publishes it to just
  // those channels, so 1.0 is on beta's page and not on stable's.
  ASSERT_TRUE(servicedouble::Seed(srv_, R"({"apps":[{"id":"app_s","channels":["stable","beta"],"releases":[)"
                                        R"({"version":"1.0","state":"published","channels":["beta"]}]}]})"));
  auto beta = net::Client().Do({.url = srv_.BaseURL() + "/dl/app_s/beta"});
  auto stable = net::Client().Do({.url = srv_.BaseURL() + "/dl/app_s/stable"});
  ASSERT_TRUE(beta && stable);
  EXPECT_THAT(beta->body, HasSubstr("(version 1.0)"));
  EXPECT_THAT(stable->body, Not(HasSubstr("(version 1.0)")));
  // Naming a channel the app lacks makes the seed fail with an error that names that channel.
  auto bad = servicedouble::Seed(
      srv_, R"({"apps":[{"id":"app_t","releases":[{"version":"1.0","state":"published","channels":["gone"]}]}]})");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), HasSubstr("no channel \"gone\""));
}

// Routes added by a test of its own, the way a route file adds them.
TEST(DoubleRoutes, ExtraRoutesAndExtensionState) {
  ASSERT_TRUE(net::Init());
  struct Hits {
    int n = 0;
  };
  Server srv;
  // *rest takes the rest of the path, percent-decoded, so a/b%20c arrives as a/b c.
  // Extension<Hits> is state kept on this server and is read and changed under its lock, so the
  // first hit counts 1.
  srv.Route("GET", "/files/*rest", [&srv](const servicedouble::Call& c, httplib::Response& res) {
    auto lock = srv.Lock();
    int n = ++srv.Extension<Hits>().n;
    res.set_content(c.Param("rest") + " " + std::to_string(n), "text/plain");
  });
  ASSERT_TRUE(srv.Start());
  auto resp = net::Client().Do({.url = srv.BaseURL() + "/files/a/b%20c"});
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->body, "a/b c 1");
  // Only GET is routed for this path, so a PUT gets 405 rather than 404.
  resp = net::Client().Do({.method = "PUT", .url = srv.BaseURL() + "/files/x", .body = ""});
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status_code, 405);
}

// --help explains every flag of the usage line and exits 0; a command line it cannot use gets the
// usage line on standard error and exit status 2.
TEST(DoubleProgram, HelpListsEveryFlag) {
  // Runs the built double with the given arguments and returns a default Completed when the
  // program cannot be run.
  auto run = [](std::vector<std::string> args, platform::Output out) {
    auto done = platform::Run({.path = ARVOLEN_SERVICE_DOUBLE, .args = std::move(args), .output = out});
    EXPECT_TRUE(done) << done.error().message();
    return done ? *done : platform::Completed{};
  };
  for (const char* flag : {"--help", "-h"}) {
    // Putting --port 1 before the help flag shows that help wins over other flags and still exits
    // with success.
    platform::Completed help = run({"--port", "1", flag}, platform::Output::kStdoutOnly);
    EXPECT_TRUE(help.status.Success()) << flag << ": " << help.status.String();
    std::string usage = help.output.substr(0, help.output.find('\n'));
    ASSERT_THAT(usage, StartsWith("usage: arvolen-service-double "));
    std::vector<std::string> flags;
    const std::regex flag_name("--[a-z-]+");
    for (std::sregex_iterator it(usage.begin(), usage.end(), flag_name), end; it != end; ++it) {
      flags.push_back(it->str());
    }
    // Counted together with the added --help, the usage line must give seven flags, and each needs
    // its own row in the help text.
    flags.push_back("--help");
    EXPECT_EQ(flags.size(), 7u) << usage;
    for (const std::string& f : flags) {
      // "  --flag [VALUE]   what it does"
      std::regex line("(^|\n)  " + f + "( [A-Z]+)? +[a-z][^\n]+");
      EXPECT_TRUE(std::regex_search(help.output, line)) << f << " is not explained in:\n" << help.output;
    }
  }
  for (std::vector<std::string> bad :
       std::vector<std::vector<std::string>>{{"--nope"}, {"--port"}, {"--tls-cert", "cert.pem"}, {"extra"}}) {
    // An unknown flag, a flag missing its value, --tls-cert alone and a stray argument all exit 2
    // with the usage line. None of them prints the full help text, so its --port-file row must be
    // absent.
    platform::Completed r = run(bad, platform::Output::kCombined);
    EXPECT_EQ(r.status.code, 2) << bad[0];
    EXPECT_THAT(r.output, StartsWith("usage: arvolen-service-double ")) << bad[0];
    EXPECT_THAT(r.output, Not(HasSubstr("--port-file F    "))) << bad[0];
  }
}

}  // namespace
