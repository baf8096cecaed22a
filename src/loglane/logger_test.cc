/*
 * Tests the loggers in this directory through handlers that capture records. They check record
 * construction and call-site capture, each level operation, and context normalisation for odd
 * counts and Ctx arguments. Further tests cover the child-to-parent handler forwarding, the
 * swallowing of handler failures and exceptions, level parsing and naming, and LazyHandler
 * evaluation, including its error reporting, its interaction with level filters and stack
 * trimming. Tests that replace the root logger's handler restore it, since the root is
 * process-wide.
 */
#include "loglane/log.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testsupport/log.h"

namespace loglane {
namespace {

using testsupport::Capture;
using testsupport::Texts;
using Strings = std::vector<std::string>;

TEST(Logger, BuildsRecordWithContextAndCallSite) {
  Capture c;
  Logger log = Root().New("b", 2);
  log.SetHandler(c.handler());
  std::optional<base::Error> none;
  auto before = std::chrono::system_clock::now();
  // The Message parameter's default argument records the location of the call expression, which is
  // on the next line.
  const unsigned line = __LINE__ + 1;
  log.Debug("read key file", "path", std::string("/k"), "err", none);
  ASSERT_EQ(c.records().size(), 1u);
  const Record r = c.records()[0];
  EXPECT_EQ(r.Lvl, LvlDebug);
  EXPECT_EQ(r.Msg, "read key file");
  EXPECT_GE(r.Time, before);
  // The parent logger's context precedes the call's own pairs, and an empty optional error is
  // shown as "<nil>".
  EXPECT_EQ(Texts(r.Ctx), (Strings{"b", "2", "path", "/k", "err", "<nil>"}));
  EXPECT_STREQ(r.Call.Loc.file_name(), __FILE__);
  EXPECT_EQ(r.Call.Loc.line(), line);
  // The PC is the return address taken inside Logger::Write, so it is nonzero for any real call.
  EXPECT_NE(r.Call.PC, 0u);
  EXPECT_EQ(r.KeyNames.Time, "t");
  EXPECT_EQ(r.KeyNames.Msg, "msg");
  EXPECT_EQ(r.KeyNames.Lvl, "lvl");
}

TEST(Logger, EachLevelOperation) {
  Capture c;
  Logger log = Root().New();
  log.SetHandler(c.handler());
  log.Crit("c");
  log.Error("e");
  log.Warn("w");
  log.Info("i");
  log.Debug("d");
  std::vector<Lvl> got;
  for (const Record& r : c.records()) got.push_back(r.Lvl);
  EXPECT_EQ(got, (std::vector<Lvl>{LvlCrit, LvlError, LvlWarn, LvlInfo, LvlDebug}));
}

TEST(Logger, NormalizesContext) {
  struct Case {
    const char* name;
    std::function<void(const Logger&)> call;
    Strings want;
  } cases[] = {
      {"odd",
       [](const Logger& l) { l.Debug("m", "k"); },
       {"k", "<nil>", "LOGLANE_ERROR", "Normalized odd number of arguments by adding nil"}},
      {"ctx alone",
       [](const Logger& l) {
         // A Ctx passed as the only argument is spread into its pairs.
         l.Info("m", Ctx{{"a", 1}, {"b", "x"}});
       },
       {"a", "1", "b", "x"}},
      {"ctx among others",
       [](const Logger& l) {
         // Alongside other arguments, a Ctx is an ordinary single value and is shown as a map.
         l.Info("m", "c", Ctx{{"a", 1}});
       },
       {"c", "map[a:1]"}},
      {"none", [](const Logger& l) { l.Info("m"); }, {}},
  };
  for (const Case& c : cases) {
    Capture cap;
    Logger log = Root().New();
    log.SetHandler(cap.handler());
    c.call(log);
    ASSERT_EQ(cap.records().size(), 1u) << c.name;
    EXPECT_EQ(Texts(cap.records()[0].Ctx), c.want) << c.name;
  }
}

TEST(Logger, ChildContextComesFirstAndIsNotShared) {
  Capture c;
  Logger parent = Root().New("b", 2);
  parent.SetHandler(c.handler());
  Logger child = parent.New("a", 1);
  // An odd child context is normalised once, when the child is created, and then repeated on every
  // record.
  Logger odd = parent.New("x");
  child.Info("m", "k", "v");
  parent.Info("m");
  odd.Info("m");
  auto recs = c.records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(Texts(recs[0].Ctx), (Strings{"b", "2", "a", "1", "k", "v"}));
  EXPECT_EQ(Texts(recs[1].Ctx), (Strings{"b", "2"}));
  EXPECT_EQ(Texts(recs[2].Ctx),
            (Strings{"b", "2", "x", "<nil>", "LOGLANE_ERROR", "Normalized odd number of arguments by adding nil"}));
  EXPECT_EQ(Texts(parent.Context()), (Strings{"b", "2"}));
}

TEST(Logger, ChildFollowsParentUntilItHasItsOwnHandler) {
  HandlerPtr saved = Root().GetHandler();
  Capture x, y;
  // A child's handler cell forwards to its parent's cell, so it sees the root's later SetHandler
  // until it gets a handler of its own.
  Logger child = New("c", 1);  // made before the root's handler changes
  Logger plain;                // a default logger is a child of the root too
  Root().SetHandler(x.handler());
  child.Info("to x");
  plain.Info("to x too");
  Info("root to x");
  child.SetHandler(y.handler());
  child.Info("to y");
  Info("root still to x");
  // Restores the process-wide root handler so that later tests are unaffected.
  Root().SetHandler(saved);
  EXPECT_EQ(Root().GetHandler(), saved);

  Strings xs, ys;
  for (const Record& r : x.records()) xs.push_back(r.Msg);
  for (const Record& r : y.records()) ys.push_back(r.Msg);
  EXPECT_EQ(xs, (Strings{"to x", "to x too", "root to x", "root still to x"}));
  EXPECT_EQ(ys, (Strings{"to y"}));
}

TEST(Logger, HandlerFailureNeverReachesTheCaller) {
  int calls = 0;
  Logger log = Root().New();
  log.SetHandler(FuncHandler([&](Record&) -> base::Status {
    ++calls;
    return base::Fail("write: broken pipe");
  }));
  log.Error("one");
  log.Error("two");
  EXPECT_EQ(calls, 2);
  // The exception is caught inside Logger::Write, so the log call returns normally.
  log.SetHandler(FuncHandler([&](Record&) -> base::Status { throw std::runtime_error("boom"); }));
  log.Error("three");  // does not throw
}

TEST(Levels, FromStringAndText) {
  struct Case {
    const char* in;
    std::optional<Lvl> want;
  } cases[] = {
      {"debug", LvlDebug}, {"dbug", LvlDebug}, {"info", LvlInfo},       {"warn", LvlWarn},         {"error", LvlError},
      {"eror", LvlError},  {"crit", LvlCrit},  {"ERROR", std::nullopt}, {"verbose", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = LvlFromString(c.in);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.has_value()) << c.in;
      // The rejected text appears unchanged in the message; the empty string gives "Unknown level:
      // ".
      EXPECT_EQ(got.error().message(), std::string("Unknown level: ") + c.in);
    }
  }
  Strings texts;
  for (Lvl l : {LvlCrit, LvlError, LvlWarn, LvlInfo, LvlDebug}) texts.emplace_back(ToString(l));
  EXPECT_EQ(texts, (Strings{"crit", "eror", "warn", "info", "dbug"}));
}

int TakesArg(int x) { return x; }
void ReturnsNothing() {}
std::pair<int, std::string> TwoResults() { return {7, "seven"}; }

TEST(Lazy, EvaluatedByLazyHandler) {
  Capture c;
  Logger log = Root().New();
  log.SetHandler(LazyHandler(c.handler()));
  log.Info("ok", "one", Lazy{[] { return 42; }}, "two", Lazy{TwoResults});
  log.Info("bad", "a", Lazy{TakesArg}, "b", Lazy{ReturnsNothing}, "c", Lazy{5}, "d", Lazy{nullptr}, "e",
           Lazy{[](int) { return 1; }});
  auto recs = c.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(Texts(recs[0].Ctx), (Strings{"one", "42", "two", "[7 seven]"}));

  const auto& ctx = recs[1].Ctx;
  // Each failing value becomes an error in place, and a single error pair is appended no matter
  // how many failed.
  ASSERT_EQ(ctx.size(), 12u);  // the five pairs, then "bad lazy" once
  EXPECT_EQ(ctx[3].kind(), Value::Kind::kError);
  EXPECT_TRUE(ctx[1].AsError().message().starts_with("INVALID_LAZY, func takes args: 0x")) << ctx[1].Describe();
  EXPECT_TRUE(ctx[3].AsError().message().starts_with("INVALID_LAZY, no func return val: 0x")) << ctx[3].Describe();
  EXPECT_EQ(ctx[5].AsError().message(), "INVALID_LAZY, not func: 5");
  EXPECT_EQ(ctx[7].AsError().message(), "INVALID_LAZY, not func: <nil>");
  EXPECT_TRUE(ctx[9].AsError().message().starts_with("INVALID_LAZY, func takes args: ")) << ctx[9].Describe();
  EXPECT_EQ(ctx[10].Describe(), "LOGLANE_ERROR");
  EXPECT_EQ(ctx[11].Describe(), "bad lazy");
}

TEST(Lazy, AnAbsentFunctionIsNoFunction) {
  Capture c;
  Logger log = Root().New();
  log.SetHandler(LazyHandler(c.handler()));
  int (*none)() = nullptr;
  log.Info("absent", "a", Lazy{std::function<int()>{}}, "b", Lazy{std::function<int(int)>{}}, "c", Lazy{none}, "d",
           Lazy{std::function<int()>{[] { return 3; }}});
  auto recs = c.records();
  ASSERT_EQ(recs.size(), 1u);
  const auto& ctx = recs[0].Ctx;
  ASSERT_EQ(ctx.size(), 10u);
  // An empty std::function and a null function pointer are all reported as no function at all.
  for (size_t i : {1u, 3u, 5u}) EXPECT_EQ(ctx[i].AsError().message(), "INVALID_LAZY, not func: <nil>") << i;
  EXPECT_EQ(ctx[7].Describe(), "3");
  EXPECT_EQ(ctx[9].Describe(), "bad lazy");
}

TEST(Lazy, NotEvaluatedBehindALevelFilter) {
  std::atomic<int> evaluated = 0;
  // The shared_ptr takes ownership of the writer; the raw pointer is kept only to read what was
  // written.
  testsupport::MemoryWriter* mem = new testsupport::MemoryWriter;
  std::shared_ptr<Writer> w(mem);
  Logger log = Root().New();
  // The level filter sits outside StreamHandler's LazyHandler, so a dropped record is never
  // evaluated.
  log.SetHandler(LvlFilterHandler(LvlInfo, StreamHandler(w, LogfmtFormat())));
  auto count = [&] { return ++evaluated; };
  log.Debug("dropped", "n", Lazy{count});
  EXPECT_EQ(evaluated, 0);
  log.Info("kept", "n", Lazy{count});
  EXPECT_EQ(evaluated, 1);
  // The value was evaluated exactly once, so the line shows n=1.
  EXPECT_NE(mem->data().find("msg=kept n=1\n"), std::string::npos) << mem->data();
}

// Kept out of line so that the logging call has a frame of its own, which is where the captured
// stack must begin.
[[gnu::noinline]] void LogWithStack(const Logger& log) { log.Info("where", "stack", Lazy{Callers}); }

TEST(Lazy, CapturedStackStartsAtTheCallSite) {
  Capture c;
  Logger log = Root().New();
  log.SetHandler(LazyHandler(c.handler()));
  LogWithStack(log);
  auto recs = c.records();
  ASSERT_EQ(recs.size(), 1u);
  const Record& r = recs[0];
  ASSERT_EQ(r.Ctx[1].kind(), Value::Kind::kStack);
  const Stack& st = r.Ctx[1].AsStack();
  ASSERT_GE(st.pcs().size(), 2u);
  EXPECT_EQ(st.pcs()[0], r.Call.PC);  // the logging function's frame first, nothing of the library
  // The whole stack held the library's frames below the call site.
  Stack whole = Callers();
  EXPECT_EQ(whole.TrimBelow(12345).pcs(), whole.pcs());  // a missing frame cuts nothing
  // Removing runtime frames can only shorten the stack, never lengthen it.
  EXPECT_LE(whole.TrimRuntime().pcs().size(), whole.pcs().size());
}

}  // namespace
}  // namespace loglane
