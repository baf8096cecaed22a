// The swap of an update, tried from outside: killed at every step, and run four at a time. The
// target is a small shell script that prints its version, so "runs" means what a user would see.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/platform.h"
#include "testsupport/files.h"

namespace {

std::string Script(std::string_view version) { return "#!/bin/sh\necho " + std::string(version) + "\n"; }

class Swap : public ::testing::Test {
 protected:
  void SetUp() override { target_ = dir_.Join("tool"); }

  // A fresh target of the given version, without leftovers of an earlier run beside it.
  void Install(std::string_view version) {
    for (const char* leftover : {".tool.new", ".tool.old", ".tool.lock"}) (void)platform::Remove(dir_.Join(leftover));
    testsupport::WriteFile(target_, Script(version), 0755);
  }
  // The update file of a version.
  std::string Offer(std::string_view version) {
    std::string path = dir_.Join("update-" + std::string(version));
    testsupport::WriteFile(path, Script(version));
    return path;
  }
  platform::Completed Child(std::vector<std::string> args) {
    auto done = platform::Run({.path = SWAP_CHILD, .args = std::move(args), .output = platform::Output::kCombined});
    EXPECT_TRUE(done) << done.error().message();
    return done ? *done : platform::Completed{};
  }
  // What running the target prints, or why it did not run.
  std::string Runs() {
    auto done = platform::Run({.path = target_, .output = platform::Output::kCombined});
    if (!done) return done.error().message();
    if (!done->status.Success()) return done->status.String() + ": " + done->output;
    return done->output;
  }
  void ExpectNoLeftovers() {
    for (const char* leftover : {".tool.new", ".tool.old", ".tool.lock"}) {
      EXPECT_FALSE(testsupport::Exists(dir_.Join(leftover))) << leftover;
    }
  }

  testsupport::TempDir dir_;
  std::string target_;
};

// The steps a child logged, one "step N NAME PATH..." line each.
std::vector<std::string> Steps(const std::string& output) {
  std::vector<std::string> steps;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("step ", 0) == 0) steps.push_back(line);
  }
  return steps;
}

TEST_F(Swap, KilledAtAnyStepTheTargetRunsAsTheOldOrTheNewBuild) {
  const std::string update = Offer("2.0");
  for (bool refuse_links : {false, true}) {
    std::vector<std::string> flags;
    if (refuse_links) flags.push_back("--refuse-links");

    // One run to completion lists the steps; the new build is in place from the rename onto the
    // target on.
    Install("1.0");
    std::vector<std::string> args = {target_, update};
    args.insert(args.end(), flags.begin(), flags.end());
    platform::Completed full = Child(args);
    ASSERT_TRUE(full.status.Success()) << full.output;
    std::vector<std::string> steps = Steps(full.output);
    const std::string swap_in = " rename " + dir_.Join(".tool.new") + " " + target_;
    int swap_step = -1;
    for (size_t i = 0; i < steps.size(); i++) {
      if (steps[i].ends_with(swap_in)) swap_step = static_cast<int>(i);
    }
    ASSERT_GE(swap_step, 0) << full.output;
    ASSERT_EQ(Runs(), "2.0\n");

    for (size_t n = 0; n < steps.size(); n++) {
      for (const char* when : {"--kill-before", "--kill-after"}) {
        SCOPED_TRACE(std::string(refuse_links ? "links refused, " : "") + when + " " + steps[n]);
        Install("1.0");
        std::vector<std::string> kill = args;
        kill.insert(kill.end(), {when, std::to_string(n)});
        platform::Completed killed = Child(kill);
        ASSERT_EQ(killed.status.signal, SIGKILL) << killed.output;
        const int at = static_cast<int>(n);
        bool swapped = at > swap_step || (at == swap_step && std::string_view(when) == "--kill-after");
        EXPECT_EQ(Runs(), swapped ? "2.0\n" : "1.0\n");
        EXPECT_EQ(testsupport::Mode(target_), 0755u);

        // Whatever the kill left is cleared by the next update.
        platform::Completed again = Child(args);
        EXPECT_TRUE(again.status.Success()) << again.output;
        EXPECT_EQ(Runs(), "2.0\n");
        ExpectNoLeftovers();
      }
    }
  }
}

// Four updates of one target at once, each to a build of its own, while the target is run again
// and again: it always runs, every update reports success, and the build left in place is one of
// theirs.
TEST_F(Swap, FourUpdatesAtOnce) {
  const std::vector<std::string> versions = {"1", "2", "3", "4"};
  std::vector<std::string> updates;
  for (const auto& v : versions) updates.push_back(Offer(v));
  std::set<std::string> known = {"0\n"};
  for (const auto& v : versions) known.insert(v + "\n");

  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    Install("0");
    std::atomic<bool> done{false};
    std::mutex mu;
    std::vector<std::string> strange;  // what the target printed that no build prints
    std::thread watcher([&] {
      while (!done) {
        std::string out = Runs();
        if (!known.count(out)) {
          std::lock_guard lock(mu);
          strange.push_back(out);
        }
      }
    });
    std::vector<platform::Completed> results(versions.size());
    std::vector<std::thread> appliers;
    for (size_t i = 0; i < versions.size(); i++) {
      appliers.emplace_back([&, i] { results[i] = Child({target_, updates[i]}); });
    }
    for (auto& t : appliers) t.join();
    done = true;
    watcher.join();

    EXPECT_TRUE(strange.empty()) << (strange.empty() ? "" : strange.front());
    for (size_t i = 0; i < versions.size(); i++) {
      EXPECT_TRUE(results[i].status.Success()) << versions[i] << ": " << results[i].output;
    }
    std::string now = Runs();
    EXPECT_TRUE(now != "0\n" && known.count(now)) << now;
    ExpectNoLeftovers();
  }
}

}  // namespace
