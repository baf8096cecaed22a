/*
 * Exercises the handlers: level and predicate filters, discarding, and stream writes of one call
 * per record. It also covers file handlers that append and report open errors, swapping a logger's
 * handler while threads log through its child, and two handlers sharing one pipe. Records are
 * checked through Capture or memory writers.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include "loglane/log.h"
#include "testsupport/files.h"
#include "testsupport/log.h"

namespace loglane {
namespace {

using testsupport::Capture;
using testsupport::MakeRecord;
using testsupport::MemoryWriter;

// getline drops each line's newline, and a final newline gives no empty last entry.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Handlers, LvlFilterPassesTheLevelAndMoreSevere) {
  const Lvl all[] = {LvlCrit, LvlError, LvlWarn, LvlInfo, LvlDebug};
  for (Lvl max : all) {
    Capture c;
    HandlerPtr h = LvlFilterHandler(max, c.handler());
    for (Lvl l : all) {
      Record r = MakeRecord(l, "m", {});
      ASSERT_TRUE(h->Log(r).has_value());
    }
    std::vector<Lvl> got;
    for (const Record& r : c.records()) got.push_back(r.Lvl);
    // all lists levels from most severe down. The expected prefix relies on each Lvl's value
    // equalling its index there, so max admits itself and every level before it.
    EXPECT_EQ(got, std::vector<Lvl>(all, all + max + 1)) << ToString(max);
  }
}

TEST(Handlers, FilterDiscardAndStream) {
  Capture c;
  HandlerPtr f = FilterHandler([](const Record& r) { return r.Msg == "yes"; }, c.handler());
  Record yes = MakeRecord(LvlInfo, "yes", {});
  Record no = MakeRecord(LvlInfo, "no", {});
  EXPECT_TRUE(f->Log(yes).has_value());
  EXPECT_TRUE(f->Log(no).has_value());
  ASSERT_EQ(c.records().size(), 1u);
  EXPECT_TRUE(DiscardHandler()->Log(yes).has_value());

  // One write call per record, whatever its size.
  testsupport::FixZone();
  auto mem = std::make_shared<MemoryWriter>();
  HandlerPtr s = StreamHandler(mem, LogfmtFormat());
  // A 100000-byte message must still arrive in one write call, so writes() counts 2 in all.
  Record big = MakeRecord(LvlInfo, std::string(100000, 'x'), {"k", 1});
  ASSERT_TRUE(s->Log(yes).has_value());
  ASSERT_TRUE(s->Log(big).has_value());
  EXPECT_EQ(mem->writes(), 2);
  EXPECT_EQ(Lines(mem->data()).size(), 2u);
  EXPECT_EQ(Lines(mem->data())[0], "t=2026-12-15T18:55:08+0530 lvl=info msg=yes");
}

TEST(Handlers, FileHandlerAppendsAcrossRunsAndCreates0644) {
  testsupport::TempDir dir("loglane");
  const std::string path = dir.Join("tool.log");
  // A 022 umask makes the expected 0644 independent of the process's own umask; it is restored
  // after both runs.
  mode_t old = umask(022);
  for (const char* run : {"first", "second"}) {
    auto h = FileHandler(path, LogfmtFormat());
    ASSERT_TRUE(h.has_value()) << h.error().message();
    Logger log = Root().New();
    log.SetHandler(*h);
    log.Info(run, "k", "v");
    // Closing ends each run, so the second FileHandler reopens the same path and must append
    // rather than truncate.
    ASSERT_TRUE(std::dynamic_pointer_cast<ClosingHandler>(*h)->Close().has_value());  // the run ends
  }
  umask(old);
  auto lines = Lines(testsupport::ReadFile(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("msg=first k=v"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("msg=second k=v"), std::string::npos) << lines[1];
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Handlers, FileHandlerInMissingDirectoryFails) {
  testsupport::TempDir dir("loglane");
  const std::string path = dir.Join("missing/tool.log");
  auto h = FileHandler(path, LogfmtFormat());
  ASSERT_FALSE(h.has_value());
  // The message is "open ", the path, and the system's text for the error.
  EXPECT_EQ(h.error().message(), "open " + path + ": No such file or directory");
}

// Threads log through a child of `parent` while the main thread installs a new handler into
// `parent` per epoch. Every record must arrive exactly once, whole, and in a handler installed no
// earlier than the epoch the logging thread had seen before it logged.
TEST(Handlers, SwapWhileOtherThreadsLog) {
  constexpr int kThreads = 4, kEpochs = 50, kPerThread = 2000;
  Logger parent = Root().New();
  std::vector<std::shared_ptr<MemoryWriter>> sinks;
  sinks.push_back(std::make_shared<MemoryWriter>());
  parent.SetHandler(StreamHandler(sinks[0], LogfmtFormat()));
  Logger child = parent.New("who", "worker");
  // Each record carries the epoch read when its arguments were evaluated, before Log runs, so its
  // handler must be sinks[epoch] or a later one.
  std::atomic<int> epoch = 0;
  std::atomic<int> running = kThreads;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) child.Info("record", "thread", t, "seq", i, "epoch", epoch.load());
      --running;
    });
  }
  for (int e = 1; e <= kEpochs; ++e) {
    auto sink = std::make_shared<MemoryWriter>();
    sinks.push_back(sink);
    // The handler for epoch e is installed before e is published, so sinks[e] exists by the time
    // any thread can read e.
    parent.SetHandler(StreamHandler(sink, LogfmtFormat()));
    epoch.store(e);
    std::this_thread::yield();
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(running, 0);

  std::set<std::pair<int, int>> seen;
  for (size_t h = 0; h < sinks.size(); ++h) {
    for (const std::string& line : Lines(sinks[h]->data())) {
      int t, seq, e;
      size_t at = line.find(" msg=record who=worker thread=");
      ASSERT_NE(at, std::string::npos) << line;
      ASSERT_EQ(sscanf(line.c_str() + at, " msg=record who=worker thread=%d seq=%d epoch=%d", &t, &seq, &e), 3) << line;
      EXPECT_TRUE(seen.insert({t, seq}).second) << "twice: " << line;
      // Sink index h is the epoch whose handler wrote the line.
      EXPECT_LE(e, static_cast<int>(h)) << "went to a handler replaced before it was logged: " << line;
    }
  }
  // With no duplicate seen, this count shows no record was lost.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
}

// Two stream handlers with mutexes of their own share one pipe; records far larger than the
// pipe's atomic write size still arrive whole.
TEST(Handlers, HandlersSharingAStreamNeverInterleave) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string got;
  // The reader drains the pipe as writers fill it; without it, a full pipe would block every
  // writer.
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  });
  auto w = FdWriter(fds[1]);
  HandlerPtr a = StreamHandler(w, LogfmtFormat());
  // b has its own writer on the same descriptor, so the two handlers' locks do not exclude each
  // other.
  HandlerPtr b = StreamHandler(FdWriter(fds[1]), LogfmtFormat());
  const std::string big(20000, 'x');
  constexpr int kPerThread = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Logger log = Root().New();
      log.SetHandler(t % 2 ? a : b);
      for (int i = 0; i < kPerThread; ++i) log.Info("m", "t", t, "body", big);
    });
  }
  for (auto& th : threads) th.join();
  // Closing the write end lets read return 0, ending the reader.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  auto lines = Lines(got);
  ASSERT_EQ(lines.size(), 4u * kPerThread);
  for (const std::string& line : lines) {
    ASSERT_TRUE(line.ends_with(" body=" + big)) << line.substr(0, 80);
    // An exact length check: any bytes from another record spliced into the body would change it.
    ASSERT_EQ(line.size(), line.find(" body=") + 6 + big.size());
  }
}

}  // namespace
}  // namespace loglane
