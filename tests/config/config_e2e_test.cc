// A configuration file that is not YAML stops a command before it sends anything: the arvolen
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

TEST(ConfigE2E, UnterminatedQuoteStopsTheCommandBeforeItSends) {
  servicedouble::Server service;
  ASSERT_TRUE(service.Start());
  std::string app = service.AddApp("app_x", "x", "x").SID;
  service.AddChannel(app, "stable");
  service.SetToken("tok_good");
  testsupport::TempDir dir("arvolen-config");
  std::vector<std::string> env = platform::MergeEnv(
      platform::RemoveEnv(platform::Environ(), "ARVOLEN_SIGNING_KEY"),
      {"ARVOLEN_RELEASE_TOOL_API_BASE_URL=" + service.BaseURL(), "HOME=" + dir.path(), "TMPDIR=" + dir.path()});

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
      auto r = platform::Run(
          {.path = ARVOLEN_BIN, .args = args, .env = env, .dir = dir.path(), .output = platform::Output::kCombined});
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->status.code, 1) << args[0] << " " << content << r->output;
      EXPECT_TRUE(words(r->output).starts_with(words(head))) << args[0] << " " << content << r->output;
      EXPECT_TRUE(service.Requests().empty()) << args[0] << " " << content;
    }
  }
  service.Stop();
}

}  // namespace
