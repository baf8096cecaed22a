/*
 * Tests the wrapping order, the sorting helpers, the version command and the desktop-start hook.
 * Tag wrappers append a letter to a command's usage, so the order in which they were applied can
 * be read from the result. LaunchcheckTest supplies a Desktop whose functions record each process
 * request and exit code instead of acting on them; each test chooses fromDesktop and the shell
 * result. runHook calls the installed before-hook directly with a fixed raw argument list.
 */
#include "cmdmantle/cmdmantle.h"

#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cmdmantle {
namespace {

using ::testing::ElementsAre;

// Rewinds without truncating, so it returns all output written to f so far.
std::string slurp(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

// Appends its tag to the usage line, so the order of application shows.
struct Tag : CmdWrapper {
  explicit Tag(std::string t) : tag(std::move(t)) {}
  cli::Command Wrap(cli::Command cmd) override {
    cmd.usage += tag;
    return cmd;
  }
  std::string tag;
};

TEST(Wrap, AppliesWrappersInOrderAndLeavesTheInputAlone) {
  Tag a("A"), b("B");
  // A then B gives "uAB", so the first wrapper listed applies first; an empty list returns the
  // command unchanged.
  EXPECT_EQ(Wrap(cli::Command{"x", "u"}, {&a, &b}).usage, "uAB");
  EXPECT_EQ(Wrap(cli::Command{"x", "u"}, {}).usage, "u");

  std::vector<cli::Command> cmds = {{"x", "1"}, {"y", "2"}};
  // The reversed wrapper order gives "BA" suffixes, and the input vector is left as it was.
  auto wrapped = WrapAll(cmds, {&b, &a});
  EXPECT_EQ(wrapped[0].usage, "1BA");
  EXPECT_EQ(wrapped[1].usage, "2BA");
  EXPECT_EQ(cmds[0].usage, "1");

  cli::App app;
  app.commands = cmds;
  // WrapApp replaces app.commands in place.
  WrapApp(app, {&a});
  EXPECT_EQ(app.commands[1].usage, "2A");
}

TEST(Sort, FlagsByHelpLineCommandsByName) {
  // "log" sorts before "log-level" because "--log value" precedes "--log-level value" byte-wise: a
  // space is lower than '-'.
  std::vector<cli::Flag> flags = {
      cli::Flag::String("version", "v"), cli::Flag::String("token", "t"), cli::Flag::String("log-level", "l", "info"),
      cli::Flag::String("log", "l"),     cli::Flag::Bool("draft", "d"),   cli::Flag::String("config", "c"),
  };
  SortFlags(flags);
  std::vector<std::string> names;
  for (const auto& f : flags) names.push_back(f.name);
  EXPECT_THAT(names, ElementsAre("config", "draft", "log", "log-level", "token", "version"));

  // Names compare byte-wise, so "release" precedes "releases:create", which it is a prefix of.
  std::vector<cli::Command> cmds = {{"update"},          {"releases:finalize"}, {"genkey"},
                                    {"releases:create"}, {"assets:create"},     {"release"}};
  SortCommands(cmds);
  names.clear();
  for (const auto& c : cmds) names.push_back(c.name);
  EXPECT_THAT(names,
              ElementsAre("assets:create", "genkey", "release", "releases:create", "releases:finalize", "update"));
}

TEST(VersionCommand, PrintsNameAndVersion) {
  cli::App app;
  app.name = "arvolen";
  app.version = "1.15.0";
  app.out = std::tmpfile();
  app.commands.push_back(VersionCommand());
  EXPECT_TRUE(app.commands[0].flags.empty());
  EXPECT_EQ(app.commands[0].usage, "print the version string");
  // The version text goes to app.out, which slurp reads back.
  EXPECT_EQ(app.Run({"arvolen", "version"}), 0);
  EXPECT_EQ(slurp(app.out), "arvolen version 1.15.0\n");
  std::fclose(app.out);
}

// A desktop whose answers and runs the test chooses.
class LaunchcheckTest : public ::testing::Test {
 protected:
  // For "cmd.exe" the run double returns the chosen shell result, and for anything else a start
  // failure. The exit double records the code and returns.
  LaunchcheckTest() {
    out_ = std::tmpfile();
    desktop.startedByExplorer = [this] { return fromDesktop; };
    desktop.executable = [] { return base::Result<std::string>("/opt/arvolen/arvolen"); };
    desktop.environ = [] { return std::vector<std::string>{"PATH=/bin", "LAUNCHCHECK=0"}; };
    desktop.run = [this](const platform::Command& c) -> base::Result<platform::Completed> {
      runs.push_back(c);
      if (c.path == "cmd.exe") return shell;
      return base::Fail("child failed to start");  // ignored by the check
    };
    desktop.exit = [this](int code) { exits.push_back(code); };
    desktop.out = out_;
  }
  ~LaunchcheckTest() override { std::fclose(out_); }

  base::Status runHook(cli::App& app) {
    // Builds a Context with no command selected and the raw arguments of a "release --draft"
    // invocation.
    cli::Context ctx(app, {"arvolen.exe", "release", "--draft"});
    return app.before(ctx);
  }
  std::string out() { return slurp(out_); }

  Desktop desktop;
  bool fromDesktop = false;
  // The shell defaults to a successful completion.
  base::Result<platform::Completed> shell = platform::Completed{platform::ExitStatus{0, 0}, ""};
  std::vector<platform::Command> runs;
  std::vector<int> exits;

 private:
  FILE* out_;
};

TEST_F(LaunchcheckTest, FallsThroughToThePreviousHook) {
  cli::App app;
  Launchcheck(app, desktop);
  // With no previous hook, the check falls through to success.
  EXPECT_TRUE(runHook(app));

  int previous = 0;
  app.before = [&](cli::Context&) -> base::Status {
    ++previous;
    return base::Fail("previous hook");
  };
  // This wraps the user hook set just above. Not started from the desktop, the hook's failure
  // passes through unchanged, and nothing is run or exited.
  Launchcheck(app, desktop);
  auto st = runHook(app);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "previous hook");
  EXPECT_EQ(previous, 1);
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(exits.empty());
}

TEST_F(LaunchcheckTest, RelaunchesThenOpensTheShell) {
  fromDesktop = true;
  int previous = 0;
  cli::App app;
  app.before = [&](cli::Context&) -> base::Status { return ++previous, base::Status{}; };
  Launchcheck(app, desktop);
  // Started from the desktop, the previous hook is never called.
  EXPECT_TRUE(runHook(app));

  ASSERT_EQ(runs.size(), 2u);
  // The child gets the executable path and drops the program name; LAUNCHCHECK=0 becomes
  // LAUNCHCHECK=1 in the merged environment. The shell gets "/K" and no environment override.
  EXPECT_EQ(runs[0].path, "/opt/arvolen/arvolen");
  EXPECT_THAT(runs[0].args, ElementsAre("release", "--draft"));
  EXPECT_THAT(*runs[0].env, ElementsAre("PATH=/bin", "LAUNCHCHECK=1"));
  EXPECT_EQ(runs[0].output, platform::Output::kInherit);
  EXPECT_EQ(runs[1].path, "cmd.exe");
  EXPECT_THAT(runs[1].args, ElementsAre("/K"));
  EXPECT_FALSE(runs[1].env.has_value());
  EXPECT_EQ(runs[1].output, platform::Output::kInherit);
  // A successful shell leads to exit 0, with nothing printed.
  EXPECT_THAT(exits, ElementsAre(0));
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(out(), "");
}

TEST_F(LaunchcheckTest, ShellFailureEndsWithStatusOne) {
  fromDesktop = true;
  // A start error and a non-zero exit each print their text and lead to exit 1.
  const std::pair<base::Result<platform::Completed>, std::string> cases[] = {
      {base::Fail("exec: \"cmd.exe\": not found"), "exec: \"cmd.exe\": not found"},
      {platform::Completed{platform::ExitStatus{2, 0}, ""}, "exit status 2"},
  };
  std::string want;
  for (const auto& [result, text] : cases) {
    shell = result;
    cli::App app;
    Launchcheck(app, desktop);
    // The returned status is ignored; each case appends one line to the shared out stream.
    runHook(app);
    want += "Failed to execute sub-process. Error: " + text + "\n";
  }
  EXPECT_EQ(out(), want);
  EXPECT_THAT(exits, ElementsAre(1, 1));
}

}  // namespace
}  // namespace cmdmantle
