/*
 * Tests the order in which HandlerFor checks its options, its output, and the Logged wrapper. Each
 * test works in its own temporary directory through path(). The tests check that rejected options
 * leave no log file behind, and that the terminal format written to a file comes out as logfmt
 * with the level filter applied. They also check that a wrapped command installs its handler
 * before its action logs.
 */
#include "cmdmantle/logged.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"

namespace cmdmantle {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class LoggedTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir_.Join(name); }

 private:
  testsupport::TempDir dir_{"logged"};
};

TEST_F(LoggedTest, ChecksLevelThenFormatThenTarget) {
  // A file under directories that do not exist, so opening it fails.
  const std::string missing = path("no/such/dir/x.log");
  const struct {
    std::string target, level, format, error;
  } cases[] = {
      {"false", "verbose", "term", "Invalid log level: Unknown level: verbose"},
      {path("a.log"), "verbose", "xml", "Invalid log level: Unknown level: verbose"},
      {path("b.log"), "info", "xml", "Invalid log format: xml"},
      {"stdout", "info", "TERM", "Invalid log format: TERM"},
      {"stdout", "INFO", "term", "Invalid log level: Unknown level: INFO"},
      {missing, "info", "json", "Failed to open log file '" + missing + "': "},
  };
  Logged l = NewLogged();
  for (const auto& c : cases) {
    auto h = l.HandlerFor(c.target, c.level, c.format);
    ASSERT_FALSE(h) << c.error;
    EXPECT_THAT(h.error().message(), StartsWith(c.error));
  }
  // An invalid option never creates the log file.
  EXPECT_FALSE(fs::exists(path("a.log")));
  EXPECT_FALSE(fs::exists(path("b.log")));

  // Every format with every non-file target is accepted, and the parser accepts "dbug" as a level.
  for (const char* format : {"term", "terminal", "logfmt", "json"}) {
    for (const char* target : {"false", "stdout", "stderr"})
      EXPECT_TRUE(l.HandlerFor(target, "dbug", format)) << format;
  }
}

TEST_F(LoggedTest, TermToAFileWritesLogfmtAndTheLevelFilters) {
  Logged l = NewLogged();
  auto h = l.HandlerFor(path("t.log"), "warn", "terminal");
  ASSERT_TRUE(h) << h.error().message();
  // Records from this child logger reach the handler set on the root.
  loglane::Logger log = loglane::Root().New();
  loglane::Root().SetHandler(*h);
  log.Info("dropped");
  log.Warn("kept", "k", "v");
  // Detaches the file handler before the file is read back.
  loglane::Root().SetHandler(loglane::DiscardHandler());
  std::string s = testsupport::ReadFile(path("t.log"));
  // The warn record appears in logfmt, and the info record is filtered out.
  EXPECT_THAT(s, HasSubstr("lvl=warn msg=kept k=v\n"));
  EXPECT_THAT(s, ::testing::Not(HasSubstr("dropped")));
}

TEST_F(LoggedTest, WrapAddsTheOptionsAndInstallsTheHandlerFirst) {
  Logged l = NewLogged();
  l.DefaultLevel = "dbug";
  bool ran = false;
  cli::Command cmd{"c", "", "", {cli::Flag::String("token", "")}, [&](cli::Context&) {
                     ran = true;
                     loglane::Debug("from the action");
                   }};
  cmd = l.Wrap(cmd);
  // The original flag stays first, and the three log flags follow with the wrapper's defaults
  // shown.
  ASSERT_EQ(cmd.flags.size(), 4u);
  EXPECT_EQ(cmd.flags[1].HelpLine(),
            "--log value\tpath to log file, 'stdout', 'stderr' or 'false' (default: \"false\")");
  EXPECT_EQ(cmd.flags[2].HelpLine(), "--log-level value\tlogging level (default: \"dbug\")");
  EXPECT_EQ(cmd.flags[3].HelpLine(),
            "--log-format value\tlog record format: 'term', 'logfmt', 'json' (default: \"term\")");

  cli::App app;
  app.commands.push_back(cmd);
  // The explicit options override the defaults; the debug record passes because the level default
  // is "dbug", and it reaches w.log as JSON.
  EXPECT_EQ(app.Run({"t", "c", "--log=" + path("w.log"), "--log-format=json"}), 0);
  EXPECT_TRUE(ran);
  loglane::Root().SetHandler(loglane::DiscardHandler());
  std::string s = testsupport::ReadFile(path("w.log"));
  EXPECT_THAT(s, HasSubstr("\"msg\":\"from the action\""));

  ran = false;
  // EXPECT_EXIT runs the statement in a child process; an invalid level makes it exit with status
  // 1.
  EXPECT_EXIT(app.Run({"t", "c", "--log-level=loud"}), ::testing::ExitedWithCode(1), "");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace cmdmantle
