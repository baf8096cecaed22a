/*
 * Tests the flag parser, the flag help lines and App dispatch. The table tests feed argument lists
 * to ParseFlags and compare the resulting given map and rest vector against expectations. The
 * AppTest fixture points an App's out and err at temporary files and registers one "run" command
 * whose action copies what its Context reports into fixture fields, which the tests check after
 * App::Run returns. Captured text builds up over a test, because each read rewinds the file
 * without truncating it.
 */
#include "cli/cli.h"

#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Shared by the parser tests, the help-line test and the fixture's run command; only channel has a
// default value.
const std::vector<Flag> kFlags = {
    Flag::String("channel", "publish to this channel", "stable"),
    Flag::String("token", "a token"),
    Flag::Bool("draft", "hold the release open"),
};

// One parser case: the arguments that follow the command name, the expected map of explicitly
// given flags, and the expected leftover arguments.
struct ParseCase {
  std::vector<std::string> args;
  std::map<std::string, std::string, std::less<>> given;
  std::vector<std::string> rest;
};

TEST(ParseFlags, AcceptsEveryForm) {
  // In the last cases a bool flag never consumes the next argument, so "--draft false" leaves
  // "false" positional. A repeated flag keeps its last value: "-draft=1" then "--draft=F" gives
  // "false". A string flag without "=" takes the next argument even when it starts with a dash.
  const ParseCase cases[] = {
      {{"--token=a", "-channel", "beta"}, {{"token", "a"}, {"channel", "beta"}}, {}},
      {{"-token=", "x"}, {{"token", ""}}, {"x"}},
      {{"--token", "-looks-like-a-flag"}, {{"token", "-looks-like-a-flag"}}, {}},
      {{"--draft", "pkg"}, {{"draft", "true"}}, {"pkg"}},
      {{"--draft=false"}, {{"draft", "false"}}, {}},
      {{"-draft=1", "--draft=F"}, {{"draft", "false"}}, {}},
      // Parsing stops at the first positional argument and at "--": the toolchain's own flags
      // pass through.
      {{"pkg", "--token=a", "-ldflags=-s"}, {}, {"pkg", "--token=a", "-ldflags=-s"}},
      {{"--token=a", "--", "--draft"}, {{"token", "a"}}, {"--draft"}},
      {{"-", "--draft"}, {}, {"-", "--draft"}},
      {{"--draft", "false"}, {{"draft", "true"}}, {"false"}},
  };
  for (const ParseCase& c : cases) {
    std::map<std::string, std::string, std::less<>> given;
    std::vector<std::string> rest;
    bool help = false;
    // The argument list is printed with any failure so the failing case can be identified.
    ASSERT_TRUE(ParseFlags(kFlags, c.args, given, rest, help)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(given, c.given) << ::testing::PrintToString(c.args);
    EXPECT_EQ(rest, c.rest) << ::testing::PrintToString(c.args);
    // Only an undeclared help or h flag sets help, and no case here uses one.
    EXPECT_FALSE(help);
  }
}

TEST(ParseFlags, RejectsMalformedLines) {
  // Each pair is an argument list and the exact error text; messages name the flag with a single
  // dash whichever prefix was typed.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--nope"}, "flag provided but not defined: -nope"},
      {{"--token"}, "flag needs an argument: -token"},
      {{"---token=a"}, "bad flag syntax: ---token=a"},
      {{"-=a"}, "bad flag syntax: -=a"},
      {{"--draft=maybe"}, "invalid boolean value \"maybe\" for -draft"},
  };
  for (const auto& [args, want] : cases) {
    std::map<std::string, std::string, std::less<>> given;
    std::vector<std::string> rest;
    bool help = false;
    auto st = ParseFlags(kFlags, args, given, rest, help);
    ASSERT_FALSE(st) << want;
    EXPECT_EQ(st.error().message(), want);
  }
}

TEST(Flag, HelpLines) {
  // Bool flags show no "value" placeholder, and a default appears only when it is non-empty.
  EXPECT_EQ(kFlags[0].HelpLine(), "--channel value\tpublish to this channel (default: \"stable\")");
  EXPECT_EQ(kFlags[1].HelpLine(), "--token value\ta token");
  EXPECT_EQ(kFlags[2].HelpLine(), "--draft\thold the release open");
}

// Captures what an App writes to its two streams.
class AppTest : public ::testing::Test {
 protected:
  // The action copies out what the Context reports so the tests can inspect it after Run returns;
  // the destructor closes both temporary files.
  AppTest() {
    app.name = "tool";
    app.usage = "does things";
    app.version = "2.0.0";
    app.out = out_ = std::tmpfile();
    app.err = err_ = std::tmpfile();
    app.commands.push_back(Command{"run", "run it", "", kFlags, [this](Context& ctx) {
                                     ran = true;
                                     channel = ctx.String("channel");
                                     tokenSet = ctx.IsSet("token");
                                     draft = ctx.Bool("draft");
                                     args = ctx.Args();
                                     undefined = ctx.String("nope");
                                   }});
  }
  ~AppTest() override {
    std::fclose(out_);
    std::fclose(err_);
  }
  // Flushes and rewinds, so it returns everything written since the file was opened, including
  // output from earlier Run calls in the same test.
  static std::string read(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }
  std::string out() { return read(out_); }
  std::string err() { return read(err_); }

  App app;
  // The flag fields start with the opposite of what the tests expect, so a check passes only if
  // the action ran and overwrote them.
  bool ran = false, tokenSet = true, draft = true;
  std::string channel, undefined = "x";
  std::vector<std::string> args;

 private:
  FILE* out_;
  FILE* err_;
};

// "--draft" comes after the positional "a", so it is not parsed as a flag. Draft therefore stays
// at its default false, and both arguments end up in Args. An undeclared flag name reads as empty.
TEST_F(AppTest, RunsTheNamedCommandWithDefaults) {
  EXPECT_EQ(app.Run({"tool", "run", "a", "--draft"}), kExitOK);
  EXPECT_TRUE(ran);
  EXPECT_EQ(channel, "stable");
  EXPECT_FALSE(tokenSet);
  EXPECT_FALSE(draft);
  EXPECT_THAT(args, ElementsAre("a", "--draft"));
  EXPECT_EQ(undefined, "");
}

// "--token=" with an empty value still counts as set.
TEST_F(AppTest, GivenValuesWin) {
  EXPECT_EQ(app.Run({"tool", "run", "--token=", "--channel", "beta", "--draft"}), kExitOK);
  EXPECT_EQ(channel, "beta");
  EXPECT_TRUE(tokenSet);
  EXPECT_TRUE(draft);
}

// A usage error goes only to err, with the command's help after the message. The second Run shows
// that an undefined flag placed before the command name also fails.
TEST_F(AppTest, MalformedLineFailsWithUsageOnStderr) {
  EXPECT_EQ(app.Run({"tool", "run", "--bogus"}), kExitFailure);
  EXPECT_FALSE(ran);
  EXPECT_THAT(err(),
              HasSubstr("Incorrect Usage: flag provided but not defined: -bogus\n\nNAME:\n   tool run - run it"));
  EXPECT_EQ(out(), "");

  EXPECT_EQ(app.Run({"tool", "--bogus"}), kExitFailure);
}

// A misspelt command name and "help" on an unknown name both return kExitNoCommand.
TEST_F(AppTest, UnknownCommandIsStatusThree) {
  EXPECT_EQ(app.Run({"tool", "rnu"}), kExitNoCommand);
  EXPECT_EQ(err(), "No help topic for 'rnu'\n");
  EXPECT_EQ(app.Run({"tool", "help", "rnu"}), kExitNoCommand);
}

// The bare name, help, h, --help and -h all print the app help to out and exit OK.
TEST_F(AppTest, HelpAndVersion) {
  for (const auto& line : std::vector<std::vector<std::string>>{
           {"tool"}, {"tool", "help"}, {"tool", "h"}, {"tool", "--help"}, {"tool", "-h"}}) {
    EXPECT_EQ(app.Run(line), kExitOK);
  }
  EXPECT_THAT(out(), HasSubstr("COMMANDS:\n   run      run it\n   help, h  Shows a list"));

  // A copy with its own out stream keeps the command help and version text apart from the app help
  // already captured.
  App other = app;
  std::FILE* f = other.out = std::tmpfile();
  EXPECT_EQ(other.Run({"tool", "run", "--help"}), kExitOK);
  EXPECT_EQ(other.Run({"tool", "help", "run"}), kExitOK);
  EXPECT_EQ(other.Run({"tool", "--version"}), kExitOK);
  EXPECT_EQ(other.Run({"tool", "-v"}), kExitOK);
  std::string text = read(f);
  std::fclose(f);
  // Help output pads the flag heads to the longest one, in place of the tab that HelpLine
  // produces.
  EXPECT_THAT(text, HasSubstr("   --channel value  publish to this channel (default: \"stable\")\n"
                              "   --token value    a token\n"
                              "   --draft          hold the release open\n"));
  EXPECT_THAT(text, HasSubstr("tool version 2.0.0\ntool version 2.0.0\n"));
  // Help and version requests never run the command action.
  EXPECT_FALSE(ran);
}

TEST_F(AppTest, BeforeHookRunsAfterAppFlagsAndBeforeTheCommand) {
  int calls = 0;
  // The hook runs before any command is selected, and it sees the raw arguments including the
  // program name.
  app.before = [&](Context& ctx) -> base::Status {
    ++calls;
    EXPECT_EQ(ctx.command(), nullptr);
    EXPECT_THAT(ctx.RawArgs(), ElementsAre("tool", "run"));
    EXPECT_FALSE(ran);
    return {};
  };
  EXPECT_EQ(app.Run({"tool", "run"}), kExitOK);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ran);

  // --version is answered without calling the hook, so the count stays at one.
  app.Run({"tool", "--version"});
  EXPECT_EQ(calls, 1);

  ran = false;
  // A failing hook stops the command, and its message is written to err with a newline.
  app.before = [](Context&) -> base::Status { return base::Fail("no console"); };
  EXPECT_EQ(app.Run({"tool", "run"}), kExitFailure);
  EXPECT_FALSE(ran);
  EXPECT_EQ(err(), "no console\n");
}

}  // namespace
}  // namespace cli
