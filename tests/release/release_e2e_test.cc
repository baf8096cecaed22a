// The release road as a user runs it: the arvolen binary, real key files from `arvolen genkey`,
// the service double on 127.0.0.1, and the Go toolchain (the real one, or a double standing first
// on the PATH for the failure paths).
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "base/format.h"
#include "lib/dov/init.h"
#include "platform/platform.h"
#include "tests/service/server.h"
#include "testsupport/files.h"
#include "testsupport/raw_server.h"

namespace {

namespace fs = std::filesystem;
using servicedouble::Server;

// A toolchain double. FAKE_GO_MODE picks its behaviour; each "version" call is counted.
constexpr std::string_view kFakeGo = R"sh(#!/bin/sh
if [ "$1" = version ]; then
  n=$(($(cat "$FAKE_GO_DIR/versions" 2>/dev/null || echo 0) + 1)); echo $n > "$FAKE_GO_DIR/versions"
  case "$FAKE_GO_MODE" in
    probe-fails) echo "go: broken installation"; exit 2;;
    version-fails) [ $n -ge 2 ] && exit 3;;
    version-warns) [ $n -ge 2 ] && echo "go: warning: the build cache is stale" >&2;;
  esac
  echo "go version go1.19 fake/amd64"; exit 0
fi
echo "$GOOS/$GOARCH" >> "$FAKE_GO_DIR/builds"
case "$FAKE_GO_MODE" in
  target-fails) [ "$GOOS" = windows ] && { echo "# examples/hello"; echo "hello/main.go:3:1: syntax error"; exit 2; };;
  no-output) exit 0;;
esac
printf 'binary for %s/%s/%s%s\n' "$GOOS" "$GOARCH" "$GOARM" "$FAKE_GO_STAMP" > "$3"
)sh";

// The double in this process reads the enumeration names through the data model's tables.
class ModelInit : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(dov::Init()); }
};
::testing::Environment* const kModelInit = ::testing::AddGlobalTestEnvironment(new ModelInit);

struct Ran {
  int status = -1;
  std::string out;
};

class ReleaseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_.path();
    ASSERT_TRUE(double_.Start());
    app = double_.AddApp("app_hello", "hello", "hello").SID;
    double_.AddChannel(app, "stable");
    double_.SetToken("tok");

    env = platform::RemoveEnv(platform::Environ(), "ARVOLEN_SIGNING_KEY");
    env = platform::RemoveEnv(env, "GOFLAGS");
    env = platform::MergeEnv(env, {"ARVOLEN_RELEASE_TOOL_API_BASE_URL=" + double_.BaseURL(),
                                   "GOCACHE=" + dir + "/gocache", "GOPATH=" + dir + "/gopath", "GOPROXY=off",
                                   "CGO_ENABLED=0", "HOME=" + dir + "/home", "TMPDIR=" + dir, "FAKE_GO_DIR=" + dir});
    fs::create_directories(dir + "/home");
    Ran keys = arvolen({"genkey", "--private-key", dir + "/arvolen.key", "--public-key", dir + "/arvolen.pub"});
    ASSERT_EQ(keys.status, 0) << keys.out;
  }
  void TearDown() override {
    double_.Stop();
    std::error_code ec;
    // The Go module cache is written read-only; the scratch directory can only go once it is not.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }

  Ran arvolen(std::vector<std::string> args, platform::Output output = platform::Output::kStdout) {
    auto r = platform::Run(
        {.path = ARVOLEN_BIN, .args = std::move(args), .env = env, .dir = EXAMPLES_DIR, .output = output});
    if (!r) return {-1, r.error().message()};
    return {r->status.code, r->output};
  }

  std::vector<std::string> releaseArgs(const std::string& version, const std::string& platforms) {
    return {"release",
            "--token",
            "tok",
            "--app",
            app,
            "--version",
            version,
            "--platforms",
            platforms,
            "--signing-key",
            dir + "/arvolen.key",
            "./hello"};
  }

  // Puts the toolchain double first on the PATH.
  void useFakeGo(const std::string& mode) {
    write("fakebin/go", kFakeGo, 0755);
    env = platform::MergeEnv(
        env, {"PATH=" + dir + "/fakebin:" + platform::Getenv("PATH").value_or(""), "FAKE_GO_MODE=" + mode});
  }

  std::string read(const std::string& name) { return testsupport::ReadFile(dir + "/" + name); }
  void write(const std::string& name, std::string_view data, unsigned mode = 0644) { scratch_.Write(name, data, mode); }

  // The assets of the app's only release with their stored bytes, by platform name.
  std::map<std::string, std::pair<api::Asset, std::string>> stored() {
    return double_.WithState([](servicedouble::State& st) {
      std::map<std::string, std::pair<api::Asset, std::string>> out;
      for (const auto& [id, a] : st.assets) {
        std::string name = dov::OS_name.at(a.OS) + "_" + dov::Arch_name.at(a.Arch) +
                           (a.GoARM ? dov::GoARM_name.at(a.GoARM).substr(3) : "");
        out[name] = {a, std::string(st.asset_data.at(id)->view())};
      }
      return out;
    });
  }
  size_t releases() {
    return double_.WithState([](servicedouble::State& st) { return st.releases.size(); });
  }

  testsupport::TempDir scratch_{"arvolen-e2e"};
  std::string dir, app;
  std::vector<std::string> env;
  Server double_;
};

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST_F(ReleaseE2E, RealToolchainDraftRerunPublish) {
  const std::string platforms = "linux_amd64 windows_amd64 linux_arm7";

  // A draft: built, signed and uploaded, then the command ends.
  Ran first = arvolen([&] {
    auto a = releaseArgs("1.0.0", platforms);
    a.insert(a.begin() + 1, "--draft");
    return a;
  }());
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_TRUE(
      first.out.starts_with("----> Looking for an existing release with version 1.0.0..., done\n"
                            "      No release with version 1.0.0 found\n"
                            "----> Checking for channel stable..., done\n"
                            "----> Building for each target platform in parallel\n"))
      << first.out;
  EXPECT_TRUE(contains(first.out, "----> Creating a release..., version 1.0.0\n----> Uploading assets...\n"))
      << first.out;
  EXPECT_FALSE(contains(first.out, "Publishing")) << first.out;
  EXPECT_EQ(double_.WithState([](servicedouble::State& st) { return st.builds.size(); }), 0u);

  auto assets = stored();
  ASSERT_EQ(assets.size(), 3u);
  // openssl reads a PKIX key under the generic label.
  std::string pub = read("arvolen.pub");
  pub = std::regex_replace(pub, std::regex("ECDSA PUBLIC KEY"), "PUBLIC KEY");
  write("openssl.pub", pub);
  for (const auto& [name, entry] : assets) {
    const auto& [asset, bytes] = entry;
    SCOPED_TRACE(name);
    std::string shown = name == "linux_arm7" ? "linux_arm" : name;
    EXPECT_TRUE(contains(first.out,
                         "      Successfully built target for " + shown + "\n      sha256  " + asset.Checksum + "\n"));
    EXPECT_TRUE(contains(first.out, "      Uploading binary for " + shown + "\n"));
    EXPECT_EQ(asset.ArchiveFormat, dov::ArchiveFormat_raw);
    EXPECT_TRUE(asset.Compiler.at("version").starts_with("go version go1."));
    EXPECT_TRUE(asset.Compiler.at("cmd").starts_with("go build -o "));
    EXPECT_TRUE(asset.Compiler.at("cmd").ends_with(" ./hello"));

    write("bin", bytes);
    std::string sigHex = asset.Signature;
    auto sig = base::Unhex(sigHex);
    ASSERT_TRUE(sig);
    write("sig", *sig);
    EXPECT_TRUE(contains(first.out, "      sig     " + sigHex.substr(0, 64) + "\n"));
    auto dgst = platform::Run(
        {.path = "openssl",
         .args = {"dgst", "-sha256", "-verify", dir + "/openssl.pub", "-signature", dir + "/sig", dir + "/bin"},
         .output = platform::Output::kCombined});
    ASSERT_TRUE(dgst);
    EXPECT_TRUE(dgst->status.Success()) << dgst->output;
    EXPECT_EQ(dgst->output, "Verified OK\n");
  }
  EXPECT_EQ(assets["windows_amd64"].second.substr(0, 2), "MZ");
  EXPECT_EQ(assets["linux_arm7"].second.substr(1, 3), "ELF");

  write("hello", assets["linux_amd64"].second, 0755);
  auto hello = platform::Run({.path = dir + "/hello", .args = {}, .output = platform::Output::kStdout});
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->output, "hello from arvolen's example app (linux/amd64)\n");

  // The same version again: every binary is unchanged, nothing is sent, and it is published.
  double_.ClearRequests();
  Ran second = arvolen(releaseArgs("1.0.0", platforms));
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(contains(second.out, "..., done\n      Found existing release for version 1.0.0\n")) << second.out;
  EXPECT_FALSE(contains(second.out, "Creating a release")) << second.out;
  EXPECT_TRUE(contains(second.out, "----> Uploading assets...\n----> Publishing release..., done\n")) << second.out;
  EXPECT_TRUE(
      contains(second.out, "\nRelease version \"1.0.0\" uploaded. It will be published to the \"stable\" channel"))
      << second.out;
  EXPECT_TRUE(double_.Requests("PUT", ".*").empty());
  EXPECT_EQ(stored().size(), 3u);

  // Now published: the version is refused before anything is built.
  Ran third = arvolen(releaseArgs("1.0.0", platforms));
  EXPECT_EQ(third.status, 1);
  EXPECT_EQ(third.out,
            "----> Looking for an existing release with version 1.0.0..., errored\n"
            "Existing release for version 1.0.0 is not editable because it's published.\n"
            "Please pick an unused version string.\n");
}

TEST_F(ReleaseE2E, ToolchainFailures) {
  struct Case {
    std::string mode;
    std::vector<std::string> want;  // parts of the output, in order
  } cases[] = {
      {"probe-fails", {"Failed to invoke go tool: exit status 2\n\ngo: broken installation\n"}},
      {"version-fails",
       {"----> Building for each target platform in parallel\n", "Failed to get Go version: exit status 3\n"}},
      {"target-fails",
       {"      Failed building target for windows_amd64\n\nBuild directory: " + dir + "/arvolen-",
        "\n\n# examples/hello\nhello/main.go:3:1: syntax error\n\n",
        "The build for platform windows_amd64 failed with the above error message. The\nrelease was not published to "
        "Arvolen.\n"}},
      {"no-output", {"Build directory: ", "Could not find go build output file: stat " + dir + "/arvolen-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(dir + "/versions");
    fs::remove(dir + "/builds");
    useFakeGo(c.mode);
    Ran r = arvolen(releaseArgs("1.0." + c.mode, "linux_amd64 windows_amd64"));
    EXPECT_EQ(r.status, 1) << r.out;
    size_t at = 0;
    for (const auto& part : c.want) {
      size_t found = r.out.find(part, at);
      ASSERT_NE(found, std::string::npos) << "missing: " << part << "\nin:\n" << r.out;
      at = found + part.size();
    }
    EXPECT_EQ(releases(), 0u);  // nothing is created before the builds succeed
    // Without the toolchain's version nothing is built.
    if (c.mode == "version-fails") {
      EXPECT_FALSE(fs::exists(dir + "/builds")) << read("builds");
    }
  }
  // The build directory is gone afterwards.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_FALSE(e.path().filename().string().starts_with("arvolen-"));

  // A toolchain that is not there is reported as missing.
  write("missing-go.yml", "goroot: " + dir + "/no-goroot\n");
  auto args = releaseArgs("1.0.missing", "linux_amd64");
  args.insert(args.begin() + 1, {"--config", dir + "/missing-go.yml"});
  Ran r = arvolen(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("Failed to invoke " + dir + "/no-goroot/bin/go tool: exec:")) << r.out;
  EXPECT_TRUE(r.out.ends_with(dir + "/no-goroot/bin/go: No such file or directory\n\n\n")) << r.out;
}

TEST_F(ReleaseE2E, NothingOfTheToolchainReachesTheConsoleWhileItBuilds) {
  useFakeGo("version-warns");
  Ran r = arvolen(releaseArgs("1.1.0", "linux_amd64 darwin_arm64"), platform::Output::kCombined);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "warning")) << r.out;
  EXPECT_TRUE(
      contains(r.out, "----> Building for each target platform in parallel\n      Successfully built target for "))
      << r.out;
}

TEST_F(ReleaseE2E, ServiceFaults) {
  useFakeGo("ok");
  servicedouble::Fault assetFails{
      .method = "POST", .path = "/assets", .status = 500, .errors = {{"boom", {}}}, .request_id = "req_42"};
  servicedouble::Fault uploadRefused{.method = "PUT", .path = "/storage/uploads/.*", .status = 403};
  servicedouble::Fault uploadRedirected{.method = "PUT", .path = "/storage/uploads/.*", .status = 307};
  struct Case {
    std::string name;
    std::optional<servicedouble::Fault> fault;
    std::string want;
  } cases[] = {
      {"asset creation fails", assetFails,
       "\nArvolen returned an HTTP error response:\nRequest: req_42\nStatus: 500 Internal Server Error\nMessage: boom\n"},
      {"upload refused", uploadRefused, "Upload to destination failed: 403 " + double_.BaseURL() + "/storage/uploads/"},
      {"upload redirected", uploadRedirected,
       "Upload to destination failed: 307 " + double_.BaseURL() + "/storage/uploads/"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double_.ClearFaults();
    if (c.fault) double_.InjectFault(*c.fault);
    Ran r = arvolen(releaseArgs("2.0." + std::to_string(n++), "linux_amd64"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, c.want)) << r.out;
    EXPECT_FALSE(contains(r.out, "X-Amz-Signature")) << r.out;
    EXPECT_FALSE(contains(r.out, "Publishing")) << r.out;
  }
}

TEST_F(ReleaseE2E, AnswersWithValuesUnderUnknownKeys) {
  useFakeGo("ok");
  // Keys the records lack may hold anything JSON allows: a number no type holds, bytes that are
  // not UTF-8, half a surrogate pair.
  const std::string unknown = "\"stats\":{\"downloads\":1e999,\"ratio\":-1e400},\"note\":\"\xff\\udc00\"";
  servicedouble::Fault channel{.method = "GET",
                               .path = "/apps/app_hello/channels/name/stable",
                               .times = -1,
                               .status = 200,
                               .body = "{\"id\":\"ch_1\",\"name\":\"stable\"," + unknown +
                                       ",\"download_page_url\":\"https://dl.example/hello\"}",
                               .content_type = "application/json"};
  double_.InjectFault(channel);
  Ran r = arvolen(releaseArgs("5.0", "linux_amd64"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "----> Checking for channel stable..., done\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\n\thttps://dl.example/hello\n")) << r.out;

  // An error body: its message is shown, not the raw body.
  double_.InjectFault({.method = "POST",
                       .path = "/builds",
                       .status = 503,
                       .body = "{\"errors\":[{\"message\":\"publishing is paused\",\"retry\":1e999}]," + unknown + "}",
                       .content_type = "application/json"});
  r = arvolen(releaseArgs("5.1", "linux_amd64"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Status: 503 Service Unavailable\nMessage: publishing is paused\n")) << r.out;
}

TEST_F(ReleaseE2E, ServiceTextReachesTheConsoleWithControlsEscaped) {
  // A release version, an error message and a download page address with terminal controls in them.
  double_.InjectFault({.method = "GET",
                       .path = "/apps/app_hello/releases/version/6.0",
                       .status = 200,
                       .body = R"({"id":"rel_x","version":"6.0\u001b]0;owned\u0007","state":"draft"})",
                       .content_type = "application/json"});
  double_.InjectFault({.method = "GET",
                       .path = "/apps/app_hello/channels/name/stable",
                       .status = 404,
                       .errors = {{"no such channel\x1b[2J\xc2\x9b"
                                   "1A",
                                   {}}}});
  Ran r = arvolen(releaseArgs("6.0", "linux_amd64"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "----> Looking for an existing release with version 6.0..., done\n"
            "      Found existing release for version 6.0\\x1b]0;owned\\x07\n"
            "----> Checking for channel stable...      , errored\n\n"
            "Arvolen returned an HTTP error response:\nStatus: 404 Not Found\n"
            "Message: no such channel\\x1b[2J\\u009b1A\n");

  double_.ClearFaults();
  useFakeGo("ok");
  double_.InjectFault({.method = "GET",
                       .path = "/apps/app_hello/channels/name/stable",
                       .status = 200,
                       .body = R"({"id":"ch_1","download_page_url":"https://dl/\u001b[5m"})",
                       .content_type = "application/json"});
  r = arvolen(releaseArgs("6.1", "linux_amd64"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "\n\thttps://dl/\\x1b[5m\n")) << r.out;

  // The status line, a header and a body that is not JSON, as a hostile server sends them.
  const std::string body =
      "<p>\x1b]0;owned\x07 \x9b"
      "2J</p>";
  testsupport::RawServer raw(
      "HTTP/1.1 503 Service\x1b[2J Unavailable\r\nRequest-Id: req\x1b[1A\r\n"
      "Content-Type: text/html\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  env = platform::MergeEnv(env, {"ARVOLEN_RELEASE_TOOL_API_BASE_URL=" + raw.URL()});
  r = arvolen({"releases:create", "--version", "7.0", "--app", app, "--token", "tok"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "----> Creating a release..., errored\n\nArvolen returned an HTTP error response:\n"
            "Request: req\\x1b[1A\nStatus: 503 Service\\x1b[2J Unavailable\n"
            "Response:\n<p>\\x1b]0;owned\\x07 \\x9b2J</p>\n");
}

TEST_F(ReleaseE2E, APlatformNamedTwiceReplacesItsOutdatedAssetOnce) {
  useFakeGo("ok");
  auto draft = [&](const std::string& platforms) {
    auto a = releaseArgs("8.0", platforms);
    a.insert(a.begin() + 1, "--draft");
    return arvolen(a);
  };
  Ran r = draft("linux_amd64");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string old = stored().at("linux_amd64").first.SID;
  // A new build of the platform, named twice: the old asset goes once, both new ones go up.
  env = platform::MergeEnv(env, {"FAKE_GO_STAMP= rebuilt"});
  double_.ClearRequests();
  r = draft("linux_amd64 linux_amd64");
  ASSERT_EQ(r.status, 0) << r.out;
  auto deletes = double_.Requests("DELETE", ".*");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].path, "/assets/" + old);
  EXPECT_EQ(double_.Requests("PUT", ".*").size(), 2u);
}

TEST_F(ReleaseE2E, SigningKeyNeverReachesTheToolchain) {
  // The toolchain double dumps its environment into the "binary".
  write("fakebin/go", "#!/bin/sh\n[ \"$1\" = version ] && { env; exit 0; }\nenv > \"$3\"\n", 0755);
  env = platform::MergeEnv(env, {"PATH=" + dir + "/fakebin:" + platform::Getenv("PATH").value_or(""),
                                 "ARVOLEN_SIGNING_KEY=" + read("arvolen.key"), "GOOS=plan9", "GOARM=6"});
  auto args = releaseArgs("3.0", "linux_arm5");
  args.erase(args.begin() + 9, args.begin() + 11);  // the key comes from the environment
  Ran r = arvolen(args);
  ASSERT_EQ(r.status, 0) << r.out;
  auto assets = stored();
  ASSERT_EQ(assets.size(), 1u);
  const std::string& childEnv = assets.begin()->second.second;
  EXPECT_FALSE(contains(childEnv, "ARVOLEN_SIGNING_KEY")) << childEnv;
  EXPECT_FALSE(contains(childEnv, "PRIVATE KEY")) << childEnv;
  EXPECT_TRUE(contains(childEnv, "\nGOOS=linux\n")) << childEnv;
  EXPECT_FALSE(contains(childEnv, "GOOS=plan9")) << childEnv;
  EXPECT_TRUE(contains(childEnv, "\nGOARM=5\n")) << childEnv;
  EXPECT_FALSE(contains(childEnv, "GOARM=6")) << childEnv;
}

}  // namespace

namespace {

TEST_F(ReleaseE2E, SingleStepCommands) {
  auto requestsSent = [&] { return double_.Requests().size(); };

  // releases:create: missing options reported together, nothing sent.
  double_.ClearRequests();
  Ran r = arvolen({"releases:create", "--version", "2.0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "The following command line flags are required and must be specified when\ncreating a release:\n\n"
            "   --app            publish release for this arvolen app id\n"
            "   --token          an arvolen credential token\n\n");
  EXPECT_EQ(requestsSent(), 0u);
  r = arvolen({"releases:create", "--version", "2.0", "--app", app, "--token", "tok"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "----> Creating a release..., version 2.0\n");

  // assets:create: one signed file added to the draft.
  write("asset.bin", "prepared binary");
  std::vector<std::string> asset = {"assets:create",     "--release", "2.0",        "--app",        app,
                                    "--token",           "tok",       "--platform", "darwin_arm64", "--signing-key",
                                    dir + "/arvolen.key"};
  r = arvolen(asset);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "missing path to asset\n");
  asset.push_back(dir + "/asset.bin");
  r = arvolen(asset);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "----> Looking for an existing release with version 2.0..., done\n"
            "----> Computing checksum..., done\n"
            "----> Signing binary..., done\n"
            "----> Uploading to Arvolen..., done\n"
            "----> Creating asset..., done\n");
  auto assets = stored();
  ASSERT_EQ(assets.count("darwin_arm64"), 1u);
  EXPECT_EQ(assets["darwin_arm64"].second, "prepared binary");
  EXPECT_TRUE(assets["darwin_arm64"].first.Compiler.empty());

  double_.InjectFault({.method = "PUT", .path = "/storage/uploads/.*", .status = 403});
  r = arvolen(asset);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "----> Uploading to Arvolen..., errored\nupload to destination failed: 403 " +
                                  double_.BaseURL() + "/storage/uploads/"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "X-Amz-Signature")) << r.out;
  double_.ClearFaults();

  asset[2] = "9.9";
  r = arvolen(asset);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "----> Looking for an existing release with version 9.9..., done\nNo release with version 9.9 found\n\n");

  // releases:finalize looks the version up (no detail line) and asks for a build.
  std::string id = double_.WithState([](servicedouble::State& st) { return st.releases.begin()->first; });
  r = arvolen({"releases:finalize", "--version", "2.0", "--app", app, "--token", "tok", "--channel", "stable"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "----> Looking for an existing release with version 2.0..., done\n"
            "----> Publishing release..., done\n\nRelease " +
                id + " published to the stable channel.\n");

  // publish: a release ID is used as it is; the channel may come from the configuration file.
  write("arvolen.yml", "channel: stable\ntoken: tok\n");
  double_.ClearRequests();
  r = arvolen({"publish", "--config", dir + "/arvolen.yml", "--app", app, "--release", id});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "----> Publishing release..., done\n\nRelease " + id + " published to the stable channel.\n");
  EXPECT_TRUE(double_.Requests("GET", ".*").empty());

  r = arvolen({"publish", "--config", dir + "/arvolen.yml", "--app", app, "--release", "7.7"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      r.out.starts_with("----> Looking for an existing release with version 7.7..., errored\n\n"
                        "Arvolen returned an HTTP error response:\nStatus: 404 Not Found\n"))
      << r.out;
}

}  // namespace

namespace {

TEST_F(ReleaseE2E, StorageAddressesThatCannotBeUsed) {
  double_.AddRelease(app, "9.0");
  write("asset.bin", "prepared binary");
  const std::vector<std::string> asset = {"assets:create",
                                          "--release",
                                          "9.0",
                                          "--app",
                                          app,
                                          "--token",
                                          "tok",
                                          "--platform",
                                          "linux_amd64",
                                          "--signing-key",
                                          dir + "/arvolen.key",
                                          dir + "/asset.bin"};
  auto uploadAt = [&](const std::string& url) {
    double_.ClearFaults();
    double_.InjectFault({.method = "POST",
                         .path = "/uploads",
                         .status = 201,
                         .body = R"({"url":")" + url + R"(?X-Amz-Signature=s3cr3t","path":"uploads/x"})",
                         .content_type = "application/json"});
  };
  const std::string signedSteps =
      "----> Looking for an existing release with version 9.0..., done\n"
      "----> Computing checksum..., done\n"
      "----> Signing binary..., done\n";

  // An address the request cannot be built for: the failure comes before the upload's step line.
  uploadAt("http://bad host/x");
  Ran r = arvolen(asset);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, signedSteps + "parse \"http://bad host/x\": invalid upload address\n");

  // Nothing listens there: the transport's error as it comes, naming the address once.
  uploadAt("http://127.0.0.1:1/x");
  r = arvolen(asset);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with(signedSteps + "----> Uploading to Arvolen..., errored\nPut \"http://127.0.0.1:1/x\": "))
      << r.out;
  EXPECT_EQ(r.out.find("Put", signedSteps.size() + 42), std::string::npos) << r.out;
  EXPECT_FALSE(contains(r.out, "s3cr3t")) << r.out;

  useFakeGo("ok");
  uploadAt("http://127.0.0.1:1/x");
  r = arvolen(releaseArgs("9.0", "linux_amd64"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "      Uploading binary for linux_amd64\nPut \"http://127.0.0.1:1/x\": ")) << r.out;
  EXPECT_EQ(r.out.find("Put", r.out.find("Put") + 1), std::string::npos) << r.out;
  EXPECT_FALSE(contains(r.out, "s3cr3t")) << r.out;
}

TEST_F(ReleaseE2E, BuildFailureReportBypassesSilencedConsole) {
  useFakeGo("target-fails");
  auto args = releaseArgs("4.0", "windows_amd64");
  args.insert(args.begin() + 1, {"--log", "stdout", "--log-level", "crit"});
  Ran r = arvolen(args);
  EXPECT_EQ(r.status, 1);
  // The progress lines are off; the toolchain's output still reaches the user.
  EXPECT_FALSE(contains(r.out, "----> ")) << r.out;
  EXPECT_FALSE(contains(r.out, "Failed building target")) << r.out;
  EXPECT_TRUE(contains(r.out, "Build directory: " + dir + "/arvolen-")) << r.out;
  EXPECT_TRUE(contains(r.out, "\n\n# examples/hello\nhello/main.go:3:1: syntax error\n\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "failed to release")) << r.out;  // the critical record
}

}  // namespace

namespace {

// The service acts on a request and its reply is lost when the kept-alive connection it came on
// dies: the command fails, and the request was sent once, so the service made one of what it
// makes, not two.
TEST_F(ReleaseE2E, LostReplyIsNotSentAgain) {
  Server kept(servicedouble::Options{.keep_alive = true});
  ASSERT_TRUE(kept.Start());
  kept.AddApp(app, "hello", "hello");
  kept.AddChannel(app, "stable");
  kept.SetToken("tok");
  kept.AddRelease(app, "2.0");
  env = platform::MergeEnv(env, {"ARVOLEN_RELEASE_TOOL_API_BASE_URL=" + kept.BaseURL()});
  useFakeGo("ok");
  write("asset.bin", "prepared binary");

  using Count = size_t (*)(const servicedouble::State&);
  struct Case {
    std::string path;
    std::vector<std::string> args;
    Count made;
  } cases[] = {
      {"/assets",
       {"assets:create", "--release", "2.0", "--app", app, "--token", "tok", "--platform", "linux_amd64",
        "--signing-key", dir + "/arvolen.key", dir + "/asset.bin"},
       [](const servicedouble::State& st) { return st.assets.size(); }},
      {"/releases", releaseArgs("3.0", "linux_amd64"),
       [](const servicedouble::State& st) { return st.releases.size(); }},
      {"/builds", releaseArgs("4.0", "linux_amd64"), [](const servicedouble::State& st) { return st.builds.size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    size_t before = kept.WithState(c.made);
    kept.ClearRequests();
    kept.InjectFault({.method = "POST", .path = c.path, .close_without_reply = true});
    Ran r = arvolen(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Post \"" + kept.BaseURL() + c.path + "\": Empty reply from server\n")) << r.out;
    EXPECT_EQ(kept.Requests("POST", c.path).size(), 1u);
    EXPECT_EQ(kept.WithState(c.made), before + 1);
    kept.ClearFaults();
  }
}

// The service ends the kept-alive connection of the command's first calls while the toolchain
// builds, after writing a reply to no request on it (the 408 of a server whose keep-alive time ran
// out) or a few stray bytes: the next call goes out on a fresh connection, each call is made once,
// and the release goes through.
TEST_F(ReleaseE2E, ConnectionEndedWhileTheToolchainBuilds) {
  const std::pair<const char*, std::string> rows[] = {
      {"408", "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"stray bytes", "\r\nxyz"},
  };
  // The real toolchain, whose builds go on only once the file go-on exists.
  auto go = platform::LookPath("go");
  ASSERT_TRUE(go) << go.error().message();
  write("slowbin/go",
        "#!/bin/sh\n[ \"$1\" = version ] || while [ ! -e \"$FAKE_GO_DIR/go-on\" ]; do sleep 0.05; done\nexec '" + *go +
            "' \"$@\"\n",
        0755);
  env = platform::MergeEnv(env, {"PATH=" + dir + "/slowbin:" + platform::Getenv("PATH").value_or("")});
  int n = 0;
  for (const auto& [name, reply] : rows) {
    SCOPED_TRACE(name);
    // Far longer than the gaps between the command's calls: only the build outlasts it.
    Server kept(servicedouble::Options{
        .keep_alive = true, .idle_timeout = std::chrono::milliseconds(1500), .idle_reply = reply});
    ASSERT_TRUE(kept.Start());
    kept.AddApp(app, "hello", "hello");
    kept.AddChannel(app, "stable");
    kept.SetToken("tok");
    env = platform::MergeEnv(env, {"ARVOLEN_RELEASE_TOOL_API_BASE_URL=" + kept.BaseURL()});
    fs::remove(dir + "/go-on");
    // The build goes on once the service has ended an idle connection (or the wait gave up).
    bool ended = false;
    std::thread waiter([&] {
      ended = kept.WaitIdleEnded(0, std::chrono::minutes(2));
      write("go-on", "");
    });
    Ran r = arvolen(releaseArgs("1.0." + std::to_string(n++), "linux_amd64"));
    waiter.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "----> Publishing release..., done\n")) << r.out;

    auto log = kept.Requests();
    ASSERT_FALSE(log.empty());
    // The connection ended was the one the first calls came on.
    EXPECT_EQ(kept.IdleEnded().front(), log.front().remote_port);
    std::vector<std::string> calls;
    for (const auto& q : log) calls.push_back(q.method + " " + std::regex_replace(q.path, std::regex("[0-9]+"), "N"));
    EXPECT_EQ(calls, (std::vector<std::string>{"GET /apps/app_hello/releases/version/N.N.N",
                                               "GET /apps/app_hello/channels/name/stable", "POST /releases",
                                               "GET /releases/rel_N/assets", "POST /uploads", "PUT /storage/uploads/N",
                                               "POST /assets", "POST /builds"}));
    EXPECT_EQ(kept.WithState([](const servicedouble::State& st) { return st.releases.size(); }), 1u);
  }
}

// A reply cut inside its header section stops the release as the transport's other errors do:
// neither the upload's PUT nor the DELETE of an outdated asset counts as done.
TEST_F(ReleaseE2E, ReplyCutInsideItsHeaderSectionStopsTheRelease) {
  useFakeGo("ok");
  auto draft = releaseArgs("8.0", "linux_amd64");
  draft.insert(draft.begin() + 1, "--draft");
  Ran r = arvolen(draft);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string old = stored().at("linux_amd64").first.SID;

  const std::string cut = "HTTP/1.1 200 OK\r\nX-Trunc";
  struct Case {
    std::string name;
    servicedouble::Fault fault;
    std::string version, stamp;
    std::regex want;
  } cases[] = {
      {"upload",
       {.method = "PUT", .path = "/storage/uploads/.*", .raw_reply = cut},
       "9.0",
       "",
       std::regex("\n      Uploading binary for linux_amd64\nPut \"" + double_.BaseURL() +
                  "/storage/uploads/[0-9]+\": unexpected EOF\n")},
      // The same version rebuilt: its asset is outdated.
      {"outdated asset",
       {.method = "DELETE", .path = "/assets/.*", .raw_reply = cut},
       "8.0",
       " rebuilt",
       std::regex("\nDelete \"" + double_.BaseURL() + "/assets/" + old + "\": unexpected EOF\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double_.ClearFaults();
    double_.ClearRequests();
    double_.InjectFault(c.fault);
    env = platform::MergeEnv(env, {"FAKE_GO_STAMP=" + c.stamp});
    r = arvolen(releaseArgs(c.version, "linux_amd64"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, c.want)) << r.out;
    EXPECT_FALSE(contains(r.out, "X-Amz-Signature")) << r.out;
    EXPECT_FALSE(contains(r.out, "Publishing")) << r.out;
    EXPECT_EQ(double_.Requests(c.fault.method, c.fault.path).size(), 1u);
    // Nothing after the cut call: no asset made from the upload, no new binary for the outdated one.
    EXPECT_TRUE(double_.Requests("POST", "/assets").empty());
  }
  // Nor did a binary go up in place of the outdated asset.
  EXPECT_TRUE(double_.Requests("PUT", ".*").empty());
}

}  // namespace
