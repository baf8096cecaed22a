/*
 * Tests releaseOpts end to end against two doubles: FakeAPI, which records every service call and
 * answers from fields each test sets, and Storage, a loopback HTTP server that takes the binary
 * uploads. Each test adjusts the fake (an existing release, a missing channel, earlier assets,
 * where uploads go, a refused asset) and then calls run(), which captures stdout. It then checks
 * the printed text, the order of the calls, what reached storage and the error message.
 * BuildAssets is replaced by a lambda that returns canned builds, so `built` shows whether the
 * build step was reached.
 */
#include "tool/release.h"

#include <httplib.h>

#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/format.h"
#include "testsupport/model.h"

namespace tool {
namespace {

// A storage location on loopback: /ok/... takes the PUT, /deny/... answers 403, /moved/...
// redirects to /ok/.
class Storage {
 public:
  // Registers the three PUT routes, binds a free loopback port, starts the accept loop on its own
  // thread and waits until it runs, so the destructor's stop() always reaches a running server.
  Storage() {
    // Handlers run on the server's worker threads while tests read from their own, so each record
    // is taken under mu_.
    srv_.Put(R"(/ok/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      puts_.push_back({req.path, req.body, req.get_header_value("Content-Type"),
                       req.get_header_value("X-Amz-Content-Sha256"), req.has_header("Authorization")});
      res.status = 200;
    });
    srv_.Put(R"(/deny/(.*))", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    // The Location keeps the captured tail of the path, so a client that followed the redirect
    // would succeed at /ok/; UploadFailures expects the 302 to surface as an error instead.
    srv_.Put(R"(/moved/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/ok/" + req.matches[1].str());
    });
    // bind_to_any_port chooses the port, and base() builds every upload address from it.
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    // stop() before the accept loop runs would be lost.
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() ends listen_after_bind, and only then can the thread be joined.
  ~Storage() {
    srv_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // sha256 is the X-Amz-Content-Sha256 header as sent, and authorization tells whether any
  // Authorization header came with the request.
  struct Put {
    std::string path, body, contentType, sha256;
    bool authorization;
  };
  // Returns a copy taken under the lock, so a test can read it while uploads may still be
  // arriving.
  std::vector<Put> puts() {
    std::lock_guard lock(mu_);
    return puts_;
  }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Put> puts_;
};

// Builds the error the way the API client reports one: for example, status 404 with "no such
// channel" gives status text "404 Not Found" and the message "404 Not Found: [{no such channel
// map[]}]", which StopsBeforeBuilding expects word for word.
base::Error apiError(int status, std::string message) {
  auto e = std::make_shared<api::ClientError>();
  e->Response.status_code = status;
  e->Response.status = std::to_string(status) + " " + std::string(net::StatusText(status));
  e->Errors.push_back({message, {}});
  return base::Error(e->Response.status + ": " + kit::FormatErrors(e->Errors), e);
}

// The service, recording what it is asked.
class FakeAPI : public APIClient {
 public:
  std::optional<api::Release> existing;  // none: the lookup answers 404
  bool channelMissing = false;
  std::vector<api::Asset> assets;
  std::string uploadBase;  // where CreateUpload sends the binaries
  int createAssetStatus = 0;

  // The overrides are const but record what they were asked, hence mutable; mu guards calls,
  // createdAssets and deleted, because parallel uploads can call in at the same time.
  mutable std::mutex mu;
  mutable std::vector<std::string> calls;
  mutable std::vector<api::CreateAsset> createdAssets;
  mutable std::set<std::string> deleted;

  // The call is recorded before the refusal check, so a refused asset still shows in Calls().
  base::Result<api::Asset> CreateAsset(const api::CreateAsset& req) const override {
    record("CreateAsset");
    if (createAssetStatus) return base::Fail(apiError(createAssetStatus, "asset refused"));
    std::lock_guard lock(mu);
    createdAssets.push_back(req);
    return api::Asset{};
  }
  base::Result<api::Build> CreateBuild(const api::CreateBuild& req) const override {
    record("CreateBuild " + req.ReleaseSID + " " + req.PublishChannel);
    return api::Build{};
  }
  base::Result<api::Publishing> CreatePublishing(const api::CreatePublishing& req) const override {
    record("CreatePublishing " + req.ReleaseSID + " " + req.ChannelName);
    return api::Publishing{};
  }
  base::Result<api::Release> CreateRelease(const api::CreateRelease& req) const override {
    record("CreateRelease " + req.Title + "|" + req.Desc + "|" + req.AppSID + "|" + req.Version);
    api::Release r;
    r.SID = "rel_new";
    r.Version = req.Version;
    return r;
  }
  // The URL ends in a signature query whose value, "secret", the failure tests look for in error
  // messages; the upload path "uploads/<checksum>" is what NewRelease expects in CreateAsset's
  // UploadPath.
  base::Result<api::Upload> CreateUpload(const api::CreateUpload& req) const override {
    record("CreateUpload");
    return api::Upload{uploadBase + "/" + req.Checksum + "?X-Amz-Signature=secret", "uploads/" + req.Checksum};
  }
  base::Status DeleteAsset(const std::string& id) const override {
    record("DeleteAsset " + id);
    std::lock_guard lock(mu);
    // An asset deleted already is gone.
    if (!deleted.insert(id).second) return base::Fail(apiError(404, "asset not found"));
    return {};
  }
  base::Result<std::vector<api::Asset>> GetAssetsByRelease(const std::string& id) const override {
    record("GetAssetsByRelease " + id);
    // Answers with the same assets whatever release id is asked for.
    return assets;
  }
  base::Result<api::Channel> GetChannelByName(const std::string& app, const std::string& name) const override {
    record("GetChannelByName " + app + " " + name);
    if (channelMissing) return base::Fail(apiError(404, "no such channel"));
    // The channel's download URL is the one printed at the end of a successful release.
    return api::Channel{"chn_1", name, "https://dl.example/" + name};
  }
  base::Result<api::Release> GetReleaseByVersion(const std::string& app, const std::string& v) const override {
    record("GetReleaseByVersion " + app + " " + v);
    if (!existing) return base::Fail(apiError(404, "not found"));
    return *existing;
  }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu);
    return calls;
  }

 private:
  void record(std::string c) const {
    std::lock_guard lock(mu);
    calls.push_back(std::move(c));
  }
};

// Shared by the build stub and the tests, so a test can rebuild the exact bytes, checksum,
// signature and compiler fields that an upload should carry.
Build canned(Platform p, std::string bin) {
  Build b;
  b.Platform = p;
  b.Bin = std::move(*platform::LargeBuffer::CopyOf(bin));
  b.Checksum = computeChecksum(bin);
  b.Signature = "\x30\x01\x02";
  b.Compiler = {{"version", "go version go1.19\n"}, {"cmd", "go build -o x"}};
  return b;
}

const Platform kLinux{dov::OS_linux, dov::Arch_amd64, dov::GoARM_GoARMUdef};
const Platform kWindows{dov::OS_windows, dov::Arch_amd64, dov::GoARM_GoARMUdef};
const Platform kArm7{dov::OS_linux, dov::Arch_arm, dov::GoARM_arm7};

class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api->uploadBase = storage.base() + "/ok";
    opts.Arvolen = api;
    opts.AppID = "app_x";
    opts.Version = "1.0";
    opts.Channel = "stable";
    opts.Platforms = {kLinux, kWindows};
    // Ignores every argument except the platforms. The text combines p.String() and the GoARM
    // number, so kLinux yields "binary for linux_amd640", and the tests pass that same text to
    // canned to get the expected checksum.
    opts.BuildAssets = [this](const std::vector<Platform>& ps, const std::vector<std::string>&, const PrivateKey&,
                              const std::string&) -> base::Result<std::vector<Build>> {
      built = true;
      std::vector<Build> out;
      for (const auto& p : ps) out.push_back(canned(p, "binary for " + p.String() + std::to_string(p.GoARM)));
      return out;
    };
  }
  // Runs the road and returns what it printed.
  std::string run(base::Status* st) {
    // Everything releaseOpts writes to stdout between these two calls is returned and does not
    // reach the console.
    testing::internal::CaptureStdout();
    *st = releaseOpts(opts);
    return testing::internal::GetCapturedStdout();
  }

  // Declared first, so storage is running before SetUp reads its address, and it is destroyed
  // after the fake that points at it.
  Storage storage;
  std::shared_ptr<FakeAPI> api = std::make_shared<FakeAPI>();
  Options opts;
  bool built = false;
};

// With one platform the whole printout and the exact call sequence are fixed.
TEST_F(ReleaseTest, NewRelease) {
  opts.Platforms = {kLinux};
  base::Status st;
  std::string out = run(&st);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(out,
            "----> Looking for an existing release with version 1.0..., done\n"
            "      No release with version 1.0 found\n"
            "----> Checking for channel stable..., done\n"
            "----> Building for each target platform in parallel\n"
            "----> Creating a release..., version 1.0\n"
            "----> Uploading assets...\n"
            "      Uploading binary for linux_amd64\n"
            "----> Publishing release..., done\n"
            "\n"
            "Release version \"1.0\" uploaded. It will be published to the \"stable\" channel\n"
            "after package builds complete. Your downloads will be available at:\n"
            "\n"
            "\thttps://dl.example/stable\n"
            "\n");
  // The new release is asked for its assets, CreateUpload comes before CreateAsset, and publishing
  // ends with CreateBuild; CreatePublishing is never called.
  EXPECT_EQ(api->Calls(),
            (std::vector<std::string>{"GetReleaseByVersion app_x 1.0", "GetChannelByName app_x stable",
                                      "CreateRelease Release 1.0||app_x|1.0", "GetAssetsByRelease rel_new",
                                      "CreateUpload", "CreateAsset", "CreateBuild rel_new stable"}));

  Build want = canned(kLinux, "binary for linux_amd640");
  auto puts = storage.puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, want.Bin.view());
  EXPECT_EQ(puts[0].contentType, "application/octet-stream");
  EXPECT_EQ(puts[0].sha256, base::Hex(want.Checksum));
  // The upload goes out with no Authorization header; only the URL query carries a credential.
  EXPECT_FALSE(puts[0].authorization);

  ASSERT_EQ(api->createdAssets.size(), 1u);
  const api::CreateAsset& a = api->createdAssets[0];
  EXPECT_EQ(a.OS, dov::OS_linux);
  EXPECT_EQ(a.Arch, dov::Arch_amd64);
  EXPECT_EQ(a.Checksum, base::Hex(want.Checksum));
  // The signature is sent hex-encoded.
  EXPECT_EQ(a.Signature, "300102");
  EXPECT_EQ(a.Compiler, want.Compiler);
  EXPECT_EQ(a.ReleaseSID, "rel_new");
  EXPECT_EQ(a.ArchiveFormat, dov::ArchiveFormat_raw);
  EXPECT_EQ(a.UploadPath, "uploads/" + base::Hex(want.Checksum));
}

// A draft release found by version is reused, and the Draft option leaves it unpublished.
TEST_F(ReleaseTest, ExistingDraftAndDraftOption) {
  api->existing = api::Release{.SID = "rel_old", .Version = "1.0", .State = dov::ReleaseState_draft};
  opts.Draft = true;
  base::Status st;
  std::string out = run(&st);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_NE(out.find("..., done\n      Found existing release for version 1.0\n----> Checking"), std::string::npos);
  EXPECT_EQ(out.find("Creating a release"), std::string::npos);
  // The draft option ends the road after the uploads: only their detail lines follow.
  size_t at = out.find("----> Uploading assets...\n");
  ASSERT_NE(at, std::string::npos);
  // 26 is the length of "----> Uploading assets...\n".
  std::string rest = out.substr(at + 26);
  // Uploads run in parallel, so the two detail lines can come in either order.
  EXPECT_TRUE(rest == "      Uploading binary for linux_amd64\n      Uploading binary for windows_amd64\n" ||
              rest == "      Uploading binary for windows_amd64\n      Uploading binary for linux_amd64\n")
      << rest;
  EXPECT_EQ(storage.puts().size(), 2u);
  for (const auto& c : api->Calls()) EXPECT_EQ(c.find("CreateBuild"), std::string::npos);
}

// Each case must fail before BuildAssets runs: a published release at the lookup, and a missing
// channel at the check.
TEST_F(ReleaseTest, StopsBeforeBuilding) {
  struct Case {
    std::string name;
    std::optional<api::Release> existing;
    bool channelMissing;
    std::string wantOut, wantErr;
  } cases[] = {
      {"published", api::Release{.SID = "rel_p", .Version = "1.0", .State = dov::ReleaseState_published}, false,
       "----> Looking for an existing release with version 1.0..., errored\n",
       "Existing release for version 1.0 is not editable because it's published. Please pick an unused version "
       "string."},
      {"no channel", std::nullopt, true,
       "----> Looking for an existing release with version 1.0..., done\n"
       "      No release with version 1.0 found\n"
       "----> Checking for channel stable...      , errored\n",
       "404 Not Found: [{no such channel map[]}]"},
  };
  for (const auto& c : cases) {
    api->existing = c.existing;
    api->channelMissing = c.channelMissing;
    // The fixture is shared by all cases, so the flag is reset for each one.
    built = false;
    base::Status st;
    std::string out = run(&st);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(out, c.wantOut) << c.name;
    EXPECT_EQ(st.error().message(), c.wantErr) << c.name;
    EXPECT_FALSE(built) << c.name;
  }
}

// The linux raw asset's checksum matches the new build, so it is neither deleted nor uploaded
// again. The windows raw asset differs, so it is deleted together with the windows zip. The arm7
// target has only a tgz and no raw asset, so nothing of it is deleted and its build is uploaded.
// That gives two deletes and two PUTs.
TEST_F(ReleaseTest, UnchangedBinariesSkippedChangedOnesReplaced) {
  Build linux = canned(kLinux, "binary for linux_amd640");
  api->existing = api::Release{.SID = "rel_old", .Version = "1.0"};
  auto asset = [](std::string id, Platform p, dov::ArchiveFormat f, std::string sum) {
    api::Asset a;
    a.SID = std::move(id);
    a.OS = p.OS;
    a.Arch = p.Arch;
    a.GoARM = p.GoARM;
    a.ArchiveFormat = f;
    a.Checksum = std::move(sum);
    return a;
  };
  api->assets = {
      asset("asst_l", kLinux, dov::ArchiveFormat_raw, base::Hex(linux.Checksum)),  // unchanged
      asset("asst_w", kWindows, dov::ArchiveFormat_raw, "00"),                     // changed
      asset("asst_wz", kWindows, dov::ArchiveFormat_zip, "11"),                    // goes with it
      asset("asst_az", kArm7, dov::ArchiveFormat_tgz, "22"),                       // no raw asset: stays
  };
  opts.Platforms = {kLinux, kWindows, kArm7};
  base::Status st;
  std::string out = run(&st);
  ASSERT_TRUE(st) << st.error().message();
  auto calls = api->Calls();
  std::vector<std::string> deletes;
  for (const auto& c : calls) {
    if (c.starts_with("DeleteAsset")) deletes.push_back(c);
  }
  EXPECT_EQ(deletes, (std::vector<std::string>{"DeleteAsset asst_w", "DeleteAsset asst_wz"}));
  EXPECT_EQ(storage.puts().size(), 2u);
  EXPECT_EQ(out.find("Uploading binary for linux_amd64"), std::string::npos);
  EXPECT_NE(out.find("Uploading binary for windows_amd64"), std::string::npos);
  EXPECT_NE(out.find("Uploading binary for linux_arm"), std::string::npos);
}

// Windows is listed twice, but its outdated raw and zip assets must each be deleted once; since
// the fake answers a repeated delete with 404, the run would otherwise fail.
TEST_F(ReleaseTest, APlatformNamedTwiceHasItsOutdatedAssetsDeletedOnce) {
  api->existing = api::Release{.SID = "rel_old", .Version = "1.0"};
  api::Asset raw, zip;
  raw.SID = "asst_w";
  zip.SID = "asst_wz";
  for (api::Asset* a : {&raw, &zip}) {
    a->OS = kWindows.OS;
    a->Arch = kWindows.Arch;
    a->Checksum = "00";
  }
  raw.ArchiveFormat = dov::ArchiveFormat_raw;
  zip.ArchiveFormat = dov::ArchiveFormat_zip;
  api->assets = {raw, zip};
  opts.Platforms = {kWindows, kLinux, kWindows};
  base::Status st;
  run(&st);
  ASSERT_TRUE(st) << st.error().message();
  std::vector<std::string> deletes;
  for (const auto& c : api->Calls()) {
    if (c.starts_with("DeleteAsset")) deletes.push_back(c);
  }
  EXPECT_EQ(deletes, (std::vector<std::string>{"DeleteAsset asst_w", "DeleteAsset asst_wz"}));
  EXPECT_EQ(storage.puts().size(), 3u);  // both builds of the platform named twice go up
}

TEST_F(ReleaseTest, UploadFailures) {
  struct Case {
    std::string name, base;
    int createAssetStatus;
    std::string wantErr;  // "<base>" stands for the storage address
  } cases[] = {
      {"refused", "/deny", 0, "Upload to destination failed: 403 <base>/deny/"},
      {"redirect not followed", "/moved", 0, "Upload to destination failed: 302 <base>/moved/"},
      {"asset refused", "/ok", 500, "500 Internal Server Error: [{asset refused map[]}]"},
  };
  opts.Platforms = {kLinux};
  // Every case uses one platform; the upload base and the asset status change per case, and a zero
  // status lets CreateAsset succeed.
  for (const auto& c : cases) {
    api->uploadBase = storage.base() + c.base;
    api->createAssetStatus = c.createAssetStatus;
    base::Status st;
    std::string out = run(&st);
    ASSERT_FALSE(st) << c.name;
    std::string want = c.wantErr;
    // 6 is the length of "<base>".
    if (size_t at = want.find("<base>"); at != std::string::npos) want.replace(at, 6, storage.base());
    // Only the prefix is compared, because more text may follow it.
    EXPECT_EQ(st.error().message().substr(0, want.size()), want) << c.name;
    // The storage address's query carries a credential: never shown.
    EXPECT_EQ(st.error().message().find("secret"), std::string::npos) << c.name;
    EXPECT_EQ(out.find("Publishing"), std::string::npos) << c.name;
  }
  // redactURL keeps the address up to the query and drops the query entirely.
  EXPECT_EQ(redactURL("https://s3/b/k?X-Amz-Credential=a&sig=b"), "https://s3/b/k");
}

TEST_F(ReleaseTest, UploadTransportErrorAsItComes) {
  // Nothing listens on port 1: the transport's own error, naming the address once, without its query.
  api->uploadBase = "http://127.0.0.1:1/ok";
  opts.Platforms = {kLinux};
  base::Status st;
  run(&st);
  ASSERT_FALSE(st);
  const std::string& msg = st.error().message();
  std::string sum = base::Hex(canned(kLinux, "binary for linux_amd640").Checksum);
  // rfind at position 0 checks that the message starts with this text.
  EXPECT_EQ(msg.rfind("Put \"http://127.0.0.1:1/ok/" + sum + "\": ", 0), 0u) << msg;
  // A search for "Put" from position 1 finds nothing, so the address is named only once.
  EXPECT_EQ(msg.find("Put", 1), std::string::npos) << msg;
  EXPECT_EQ(msg.find("secret"), std::string::npos) << msg;
}

// With no platforms nothing is built or uploaded, and creating the release leads straight to
// publishing.
TEST_F(ReleaseTest, NoPlatforms) {
  opts.Platforms.clear();
  base::Status st;
  std::string out = run(&st);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_FALSE(built);
  EXPECT_EQ(out.find("Building"), std::string::npos);
  EXPECT_EQ(out.find("Uploading"), std::string::npos);
  EXPECT_NE(out.find("----> Creating a release..., version 1.0\n----> Publishing release..., done\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tool
