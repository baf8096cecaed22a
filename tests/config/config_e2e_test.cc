// The configuration file as commands read it: one that is not YAML stops a command before it sends
// anything, and the values of merge keys and of keys given twice reach the command. The arvolen
// binary against the service double on 127.0.0.1.
#include <gtest/gtest.h>

#include "lib/dov/init.h"
#include "platform/platform.h"
#include "tests/service/server.h"
#include "testsupport/files.h"

namespace {

// The console wraps its lines; the words and their order are what is compared.
std::string words(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (!blank || (!out.empty() && out.back() != ' ')) out.push_back(blank ? ' ' : c);
  }
  return out;
}

class ModelInit : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(dov::Init()); }
};
::testing::Environment* const kModelInit = ::testing::AddGlobalTestEnvironment(new ModelInit);

// The double with app_x and its stable channel, and the arvolen binary pointed at it.
class ConfigE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.Start());
    app = service.AddApp("app_x", "x", "x").SID;
    service.AddChannel(app, "stable");
    service.SetToken("tok_good");
    env = platform::MergeEnv(
        platform::RemoveEnv(platform::Environ(), "ARVOLEN_SIGNING_KEY"),
        {"ARVOLEN_RELEASE_TOOL_API_BASE_URL=" + service.BaseURL(), "HOME=" + dir.path(), "TMPDIR=" + dir.path()});
  }
  void TearDown() override { service.Stop(); }

  base::Result<platform::Completed> arvolen(std::vector<std::string> args) const {
    return platform::Run({.path = ARVOLEN_BIN,
                          .args = std::move(args),
                          .env = env,
                          .dir = dir.path(),
                          .output = platform::Output::kCombined});
  }

  servicedouble::Server service;
  std::string app;
  testsupport::TempDir dir{"arvolen-config"};
  std::vector<std::string> env;
};

TEST_F(ConfigE2E, UnterminatedQuoteStopsTheCommandBeforeItSends) {
  // The quoted token runs on to the end of the file; with the token first, it swallows the rest.
  const std::string files[] = {
      "app: " + app + "\nsigning-key: K\ntoken: \"tok_go\n  od\n",
      "token: \"tok_good\napp: " + app + "\nsigning-key: K\n",
      "app: " + app + "\ntoken: 'tok_good\n",
  };
  for (const std::string& content : files) {
    std::string path = dir.Write("arvolen.yml", content);
    std::string head = "The configuration file located at " + path + " could not be parsed as valid YAML.\n\n   err: ";
    const std::vector<std::string> commands[] = {
        {"publish", "--config", path, "--release", "1.0", "--channel", "stable"},
        {"release", "--config", path, "--version", "1.0", "--platforms", "linux_amd64", "./hello"},
    };
    for (const auto& args : commands) {
      service.ClearRequests();
      auto r = arvolen(args);
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->status.code, 1) << args[0] << " " << content << r->output;
      EXPECT_TRUE(words(r->output).starts_with(words(head))) << args[0] << " " << content << r->output;
      EXPECT_TRUE(service.Requests().empty()) << args[0] << " " << content;
    }
  }
}

// `publish` takes its token, app and channel from what merge keys lend and from the last of a
// key's values, and publishes where the file says.
TEST_F(ConfigE2E, MergeKeysAndRepeatedKeysReachTheCommand) {
  service.AddChannel(app, "beta");
  std::string release = service.AddRelease(app, "1.0").SID;
  const std::string files[] = {
      "common: &c\n  channel: beta\ntoken: tok_good\napp: " + app + "\nsigning-key: k.pem\n<<: *c\n",
      "access: &a {token: tok_good, app: " + app + ", channel: stable}\nwhere: &w {channel: beta}\n<<: [*w, *a]\n",
      "shared: &s {token: tok_good}\n!!merge <<: *s\napp: " + app + "\nchannel: beta\n",
      "token: [old]\ntoken: tok_good\napp: other\napp: " + app + "\nchannel: stable\nchannel: beta\n",
  };
  for (const std::string& content : files) {
    service.WithState([](servicedouble::State& st) { st.publishings.clear(); });
    auto r = arvolen({"publish", "--config", dir.Write("arvolen.yml", content), "--release", "1.0"});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status.code, 0) << content << r->output;
    EXPECT_EQ(words(r->output), words("----> Looking for an existing release with version 1.0..., done\n"
                                      "Found existing release for version 1.0\n"
                                      "----> Publishing release..., done\n\nRelease " +
                                      release + " published to the beta channel.\n"))
        << content;
    auto channels = service.WithState([](servicedouble::State& st) {
      std::vector<std::string> out;
      for (const auto& p : st.publishings) out.push_back(p.Channel.Name);
      return out;
    });
    EXPECT_EQ(channels, std::vector<std::string>{"beta"}) << content;
  }
}

}  // namespace
