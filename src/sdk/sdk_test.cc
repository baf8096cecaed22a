/*
 * Tests Check and Apply against a loopback HTTP server whose replies each test sets through
 * fixture fields, and adds unit tests of the user-agent transport and of PEM key parsing. The
 * Endpoint fixture writes a target holding kOld into a scratch directory, serves /check, /download
 * and /moved from a background thread, and keeps the last check request so tests can inspect its
 * headers and body. Offer builds a check answer whose checksum and signature match the given
 * content under the fixture's key, so a test only has to set the download body. Failure cases
 * assert the error text and that the target and ".tool.new" are untouched.
 */
#include "sdk/sdk.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <thread>

#include <fmt/format.h>

#include "base/format.h"
#include "testsupport/files.h"
#include "testsupport/keys.h"
#include "testsupport/patch.h"

namespace arvolen {
namespace {

using testsupport::GenKey;
using testsupport::PublicPEM;
using testsupport::Sha256;
using testsupport::Sign;

// An update endpoint on loopback that answers with whatever the test sets.
class Endpoint : public ::testing::Test {
 protected:
  // Handlers are registered before binding, and listening runs on its own thread because
  // listen_after_bind blocks until stop. Handlers read the fixture fields at request time, so a
  // test can change a status or body between calls.
  void SetUp() override {
    target_ = dir_.Join("tool");
    testsupport::WriteFile(target_, kOld, 0755);
    server_.Post("/check", [this](const httplib::Request& req, httplib::Response& res) {
      // Assigned before the reply is written, so by the time Check returns, last_ holds that
      // request.
      last_ = req;
      res.status = check_status_;
      res.set_content(check_body_, "application/json");
    });
    server_.Get("/download", [this](const httplib::Request&, httplib::Response& res) {
      res.status = download_status_;
      // The header is sent only when set, so the error cases can test the message both with and
      // without a request id.
      if (!request_id_.empty()) res.set_header("Request-Id", request_id_);
      res.set_content(download_body_, "application/octet-stream");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      // A redirect to a non-HTTP scheme, for the case where Apply must refuse to follow it.
      res.set_header("Location", "file:///etc/passwd");
    });
    // bind_to_any_port picks a free port, so concurrent test runs do not collide; URL builds every
    // address from it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    // stop must come first: listen_after_bind returns only after stop, so joining first would
    // hang.
    server_.stop();
    thread_.join();
  }
  std::string URL(std::string_view path) { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  // Only the target, check URL and key are set; everything else stays empty so that Check fills in
  // its defaults.
  Options Opts() {
    Options o;
    o.TargetPath = target_;
    o.CheckURL = URL("/check");
    o.PublicKey = key_;
    return o;
  }
  // Offers `content` signed with the test key, as a whole file or as the given patch.
  void Offer(std::string_view content, std::string_view patch_type = "", std::string_view url = "/download") {
    // Doubled braces are literal JSON braces and each "{}" is one of four substitutions. The
    // checksum is the hex SHA-256 of content and the signature is the test key's over content, so
    // Apply succeeds only when the downloaded or patched bytes equal content.
    check_body_ = fmt::format(
        R"({{"available":true,"download_url":"{}","checksum":"{}","signature":"{}","patch_type":"{}",)"
        R"("release":{{"title":"New","version":"1.16.0","description":"d","create_date":"2024-01-02T03:04:05Z"}}}})",
        URL(url), base::Hex(Sha256(content)), base::Hex(Sign(key_.get(), content)), patch_type);
  }

  static constexpr std::string_view kOld = "old build of the tool";
  testsupport::TempDir dir_;
  std::string target_;
  // A fresh key per test instance; it signs every Offer and is the one Opts hands to Check.
  std::shared_ptr<EVP_PKEY> key_ = GenKey();
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  httplib::Request last_;
  int check_status_ = 200;
  // The default answer means "not available", so a Check before any Offer yields NotAvailableErr.
  std::string check_body_ = R"({"available":false})";
  int download_status_ = 200;
  std::string download_body_;
  std::string request_id_;
};

TEST_F(Endpoint, CheckSendsTheRequestAndReadsTheAnswer) {
  Offer("new build");
  Options o = Opts();
  o.Channel = "beta";
  o.CurrentVersion = "1.15.0";
  o.GoARM = "7";
  auto r = Check("app_12345678901", o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->ReleaseVersion, "1.16.0");
  EXPECT_EQ(r->ReleaseTitle, "New");
  // 2024-01-02T03:04:05Z from Offer: 1704067200 for 2024-01-01, plus 86400, plus 11045 seconds
  // gives 1704164645.
  EXPECT_EQ(r->ReleaseDate.seconds, 1704164645);
  EXPECT_EQ(last_.get_header_value("Accept"), "application/json; q=1; version=1; charset=utf-8");
  EXPECT_EQ(last_.get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(last_.get_header_value("User-Agent"), "ArvolenSDK/1.0");
  EXPECT_EQ(last_.get_header_value("Connection"), "close");
  // The body pins the field order and shows that an empty Version is still sent as target_version.
  // The expected os and arch are linux and amd64, so this assertion holds only on such a build.
  EXPECT_EQ(last_.body, R"({"app_id":"app_12345678901","channel":"beta","os":"linux","arch":"amd64","goarm":"7",)"
                        R"("target_version":"","current_version":"1.15.0","current_sha256":")" +
                            base::Hex(Sha256(kOld)) + "\"}");

  // Defaults on the copy; an unreadable target is still checked, with an empty digest.
  o = Opts();
  // computeChecksum yields an empty digest for a missing file, yet the check still goes out, and
  // the empty Channel becomes "stable".
  o.TargetPath = dir_.Join("missing");
  ASSERT_TRUE(Check("app_x", o));
  EXPECT_NE(last_.body.find(R"("channel":"stable")"), std::string::npos);
  EXPECT_NE(last_.body.find(R"("current_sha256":"")"), std::string::npos);
}

TEST_F(Endpoint, CheckFailures) {
  // The default {"available":false} reply maps to NotAvailableErr, which is compared by identity
  // through Is.
  auto r = Check("app_x", Opts());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(NotAvailableErr()));

  // A non-200 status, even 204, is an error whose message ends with the status line and the reply
  // body.
  check_status_ = 204;
  check_body_ = "";
  r = Check("app_x", Opts());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Server responded with 204 No Content: ");

  check_status_ = 500;
  check_body_ = "boom";
  EXPECT_EQ(Check("app_x", Opts()).error().message(), "Server responded with 500 Internal Server Error: boom");

  check_status_ = 200;
  // An available answer with checksum "zz" and no other fields already fails in Check, before any
  // Apply; so does a body that is not JSON.
  check_body_ = R"({"available":true,"checksum":"zz"})";
  EXPECT_FALSE(Check("app_x", Opts()));
  check_body_ = "not json";
  EXPECT_FALSE(Check("app_x", Opts()));
}

// A check reply is small: one larger than kMaxCheckReplySize is refused, whatever the transport
// and the status, before it is decoded.
TEST_F(Endpoint, CheckReplyIsCapped) {
  const std::string answer = R"({"available":false})";
  // Exactly kMaxCheckReplySize bytes: the 19-byte answer padded with spaces, which still decodes
  // as "not available".
  const std::string at_cap = answer + std::string(kMaxCheckReplySize - answer.size(), ' ');
  // The net client's own message when its read cap trips, quoting the method and the URL.
  const std::string too_long = "Post \"" + URL("/check") + "\": response body larger than 1048576 bytes";
  // Returns its body whatever the limit, so with it in place only Check's own size check can catch
  // a long reply.
  struct Fixed : net::Transport {
    std::string body;
    base::Result<net::Response> RoundTrip(const net::Request&) const override {
      return net::Response{.status_code = 200, .status = "200 OK", .body = body};
    }
  };
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool keeps_no_limit;  // a transport of the caller's that reads whatever comes
    std::string message;  // empty: read and decoded
  };
  // At the cap the reply is decoded; one byte more fails in the client's read; a 500 with a 2 MiB
  // body fails the same way, so the cap applies before the status is looked at; through Fixed,
  // Check reports it with its own message.
  const Case cases[] = {
      {"at the cap", 200, at_cap, false, ""},
      {"one byte more", 200, at_cap + " ", false, too_long},
      {"an error status with a long body", 500, std::string(2 * kMaxCheckReplySize, 'x'), false, too_long},
      {"from a transport without limits", 200, at_cap + " ", true, "update check reply larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check_status_ = c.status;
    check_body_ = c.body;
    Options o = Opts();
    if (c.keeps_no_limit) {
      auto fixed = std::make_shared<Fixed>();
      fixed->body = c.body;
      // A caller's client replaces the default one, taking the client's read cap out of the path.
      o.HTTPClient = std::make_shared<net::Client>(fixed);
    }
    auto r = Check("app_x", o);
    ASSERT_FALSE(r);
    if (c.message.empty()) {
      // substr keeps failure output short, since a wrong message could quote a 2 MiB body.
      EXPECT_TRUE(r.error().Is(NotAvailableErr())) << r.error().message().substr(0, 200);
    } else {
      EXPECT_EQ(r.error().message().substr(0, 200), c.message);
    }
  }
}

TEST_F(Endpoint, ApplyWholeFileAndPatch) {
  Offer("new build");
  download_body_ = "new build";
  auto r = Check("app_x", Opts());
  ASSERT_TRUE(r) << r.error().message();
  // On failure the stream expression calls Apply a second time only to print its error.
  ASSERT_TRUE(r->Apply()) << r->Apply().error().message();
  EXPECT_EQ(testsupport::ReadFile(target_), "new build");

  // Only "bsdiff" exactly names a patch.
  std::string newer(5000, 'n');
  testsupport::WriteFile(dir_.Join("newer"), newer);
  // bsdiff makes a real patch from the current target ("new build") to newer; an empty return
  // means the tool succeeded.
  ASSERT_EQ(testsupport::RunBsdiff(target_, dir_.Join("newer"), dir_.Join("patch")), "");
  download_body_ = testsupport::ReadFile(dir_.Join("patch"));
  // Upper-case "BSDIFF" is not taken as a patch, so the patch bytes themselves become the new file
  // and fail the checksum; rfind at position 0 tests only the prefix.
  Offer(newer, "BSDIFF");
  auto st = Check("app_x", Opts())->Apply();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("Updated file has wrong checksum.", 0), 0u);
  // Lower-case "bsdiff" applies the patch to the current target, which yields newer.
  Offer(newer, "bsdiff");
  st = Check("app_x", Opts())->Apply();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(testsupport::ReadFile(target_), newer);
}

TEST_F(Endpoint, ApplyFailuresLeaveTheTarget) {
  download_body_ = "new build";
  // setup changes the server's replies, edit changes Options after Opts, and an empty message
  // means only the failure and the untouched target are checked.
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::function<void(Options&)> edit;
    std::string message;
  };
  const Case cases[] = {
      {"download error with request id",
       [this] {
         Offer("x");
         download_status_ = 404;
         // The "%" in the id and the body must appear verbatim, and the body is trimmed of its
         // surrounding spaces and newline.
         request_id_ = "req-%d-1";
         download_body_ = "  no such 100% file\n";
       },
       nullptr, "error downloading patch, request req-%d-1: no such 100% file"},
      {"download error without request id",
       [this] {
         Offer("x");
         download_status_ = 500;
         request_id_.clear();
         // Without a request id the message has no "request" part, and the empty body leaves a
         // trailing ": ".
         download_body_ = "";
       },
       nullptr, "error downloading patch: "},
      {"empty checksum",
       [this] {
         download_status_ = 200;
         download_body_ = "new build";
         // The answer carries no checksum or signature; the checksum comparison is what reports,
         // with an empty Expected and the digest actually downloaded.
         check_body_ = R"({"available":true,"download_url":")" + URL("/download") + R"("})";
       },
       nullptr, "Updated file has wrong checksum. Expected: , got: " + base::Hex(Sha256("new build"))},
      {"no public key", [this] { Offer("new build"); }, [](Options& o) { o.PublicKey.reset(); },
       "no public key to verify signature with"},
      {"other key", [this] { Offer("new build"); }, [](Options& o) { o.PublicKey = GenKey(); },
       "failed to verify ecsda signature"},
      {"file URL",
       [this] {
         // The http URL is swapped for a file URL; replacing URL("/x").size() characters swaps
         // exactly the whole URL. Only the failure and the unchanged target are checked.
         Offer("new build", "", "/x");
         check_body_ =
             std::string(check_body_).replace(check_body_.find("http://"), URL("/x").size(), "file:///etc/passwd");
       },
       nullptr, ""},
      {"redirect to a file URL", [this] { Offer("new build", "", "/moved"); }, nullptr, ""},
      {"patch announcing more than a download may be",
       [this] {
         // One control record copies 600 bytes from extra, so Build writes a new size of 600, over
         // the limit of 500 set in edit.
         testsupport::PatchParts p{.ctrl = {{0, 600, 0}}, .extra = std::string(600, 'x')};
         download_body_ = p.Build();
         Offer(std::string(600, 'x'), "bsdiff");
       },
       [](Options& o) {
         // The patch itself downloads within 500 bytes, so the failure comes from the size its
         // header announces.
         o.HTTPClient = std::make_shared<net::Client>();
         o.MaxDownloadSize = 500;
       },
       "new size of 600 bytes exceeds the limit of 500 bytes: corrupt patch"},
      {"download over the limit", [this] { Offer("new build"); },
       [](Options& o) {
         o.HTTPClient = std::make_shared<net::Client>();  // its own settings, no cap of the transport
         // "new build" is 9 bytes, more than 4, so the client's read cap trips with the net
         // layer's message naming the GET.
         o.MaxDownloadSize = 4;
       },
       "Get \"" + URL("/download") + "\": response body larger than 4 bytes"},
      {"download over the limit from a transport without limits", [this] { Offer("new build"); },
       [this](Options& o) {
         struct Unlimited : net::Transport {
           std::string body;
           base::Result<net::Response> RoundTrip(const net::Request& req) const override {
             // The check POST goes through a default client; every other request gets the whole
             // body whatever the limit, leaving Apply's own size check to report it.
             if (req.method == "POST") return net::Client().Do(req);
             return net::Response{.status_code = 200, .status = "200 OK", .body = body};
           }
         };
         auto t = std::make_shared<Unlimited>();
         // Copies download_body_ as the earlier cases left it; any body over 4 bytes trips the
         // limit.
         t->body = download_body_;
         o.HTTPClient = std::make_shared<net::Client>(t);
         o.MaxDownloadSize = 4;
       },
       "update exceeds the limit of 4 bytes"},
  };
  // Cases run in order on shared fixture state and each setup sets only what it changes, so "empty
  // checksum" has to restore download_status_ after the error cases.
  for (const Case& c : cases) {
    c.setup();
    Options o = Opts();
    if (c.edit) c.edit(o);
    auto r = Check("app_x", o);
    // Check must succeed in every case, so that the failure comes from Apply.
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    auto st = r->Apply();
    ASSERT_FALSE(st) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(st.error().message(), c.message) << c.name;
    }
    // After each failure the target still holds kOld and no ".tool.new" is left beside it.
    EXPECT_EQ(testsupport::ReadFile(target_), kOld) << c.name;
    EXPECT_FALSE(testsupport::Exists(dir_.Join(".tool.new"))) << c.name;
  }
}

TEST(UserAgent, SetOnlyWhenMissing) {
  struct Echo : net::Transport {
    base::Result<net::Response> RoundTrip(const net::Request& req) const override {
      net::Response r;
      r.body = req.headers.Get("User-Agent");
      return r;
    }
  };
  userAgentTransport t("ArvolenSDK/1.0", std::make_shared<Echo>());
  net::Request plain;
  // A request without the header gets the SDK's value; one that already has it keeps its own.
  EXPECT_EQ(t.RoundTrip(plain)->body, "ArvolenSDK/1.0");
  net::Request own;
  own.headers.Set("User-Agent", "mine/2");
  EXPECT_EQ(t.RoundTrip(own)->body, "mine/2");
}

TEST(PublicKeyPEM, ParsesTheFirstBlock) {
  auto key = GenKey();
  Options o;
  // The leading newline and the text after the block are skipped.
  ASSERT_TRUE(o.SetPublicKeyPEM("\n" + PublicPEM(key.get()) + "trailing text"));
  EXPECT_EQ(EVP_PKEY_eq(o.PublicKey.get(), key.get()), 1);
  EXPECT_EQ(o.SetPublicKeyPEM("no pem here").error().message(), "couldn't parse PEM data");
  // The block is found whatever its label, but its contents are not a key, so parsing fails.
  EXPECT_FALSE(o.SetPublicKeyPEM("-----BEGIN ECDSA PUBLIC KEY-----\nAAAA\n-----END ECDSA PUBLIC KEY-----\n"));
}

}  // namespace
}  // namespace arvolen
