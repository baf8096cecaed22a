/*
 * Tests the Linux platform layer through its public calls, using real kernel objects: pipes, a
 * loopback TCP pair, anonymous mappings and child shells. The Run tests need sh and pwd on the
 * PATH, since Run resolves a bare name through LookPath before posix_spawn. One test sets an
 * environment variable and unsets it again at its end.
 */
#include "platform/platform.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

TEST(Platform, AvailableProcessorsIsPositive) { EXPECT_GE(AvailableProcessors(), 1); }

// The path comes from the /proc/self/exe link, so it names the running test binary.
TEST(Platform, ExecutablePathIsThisTest) {
  auto path = ExecutablePath();
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(path->front(), '/');
  EXPECT_NE(path->find("platform_test"), std::string::npos);
}

TEST(Platform, IsTerminalOnAPipeIsFalse) {
  int fds[2];
  // isatty reports 0 for a pipe end, so IsTerminal answers false.
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(IsTerminal(fds[0]));
  close(fds[0]);
  close(fds[1]);
}

// A hint over any range, page-aligned or not, leaves the bytes as they were, including those of
// the neighbouring memory.
// A connected TCP pair on loopback: ports on both ends, and input as bytes and as the end.
TEST(Platform, ConnectedPortsAndHasInput) {
  int lst = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lst, 0);
  // Port 0 lets the kernel pick a free port, which getsockname reads back after bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(lst, 1), 0);
  ASSERT_EQ(getsockname(lst, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int server = accept(lst, nullptr, nullptr);
  ASSERT_GE(server, 0);

  auto c = ConnectedPorts(client), s = ConnectedPorts(server);
  ASSERT_TRUE(c && s);
  // Each end's local port is the other end's peer port.
  EXPECT_EQ(c->peer, ntohs(a.sin_port));
  EXPECT_EQ(c->local, s->peer);
  EXPECT_EQ(s->local, c->peer);
  // getpeername fails on a socket that only listens, so no ports are returned.
  EXPECT_FALSE(ConnectedPorts(lst)) << "a listener has no peer";

  EXPECT_FALSE(HasInput(client));
  ASSERT_EQ(write(server, "x", 1), 1);
  // HasInput polls with a zero timeout, so this loop waits up to about a second for the byte to
  // arrive.
  for (int i = 0; i < 1000 && !HasInput(client); i++) usleep(1000);
  EXPECT_TRUE(HasInput(client));
  char b;
  ASSERT_EQ(read(client, &b, 1), 1);
  EXPECT_FALSE(HasInput(client));
  close(server);
  for (int i = 0; i < 1000 && !HasInput(client); i++) usleep(1000);
  EXPECT_TRUE(HasInput(client)) << "the end of the stream can be read";
  close(client);
  close(lst);
  // Both socket calls fail on a closed or negative descriptor.
  EXPECT_FALSE(ConnectedPorts(client));
  EXPECT_FALSE(ConnectedPorts(-1));
}

TEST(Platform, PrefaultForWriteKeepsContent) {
  std::string buf(5 * 4096 + 123, '\0');
  for (size_t i = 0; i < buf.size(); i++) buf[i] = static_cast<char>(i * 7);
  const std::string want = buf;
  // Only whole pages inside each range are populated; if buf.data() + 3 lay 3 bytes past a page
  // boundary, the {3, 4096} range would round its start up and its end down to the same boundary
  // and skip madvise.
  for (auto [off, len] : {std::pair<size_t, size_t>{0, 0}, {1, 10}, {3, 4096}, {100, 3 * 4096 + 5}, {0, buf.size()}}) {
    PrefaultForWrite(buf.data() + off, len);
  }
  EXPECT_EQ(buf, want);
}

// Every size gets exactly its bytes, zeroed and writable to the last one; from 1 MiB up the
// memory starts on a huge-page boundary.
TEST(Platform, LargeBufferSizes) {
  // With 4 KiB pages, 4097 rounds to 8192 bytes; 1 MiB - 1 stays on small pages; 1 MiB takes one 2
  // MiB huge page, 2 MiB + 1 takes two and 5 MiB takes three.
  for (size_t n : {size_t{0}, size_t{1}, size_t{4097}, (size_t{1} << 20) - 1, size_t{1} << 20, (size_t{2} << 20) + 1,
                   size_t{5} << 20}) {
    SCOPED_TRACE(n);
    auto b = LargeBuffer::Allocate(n);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->size(), n);
    // Anonymous mappings start zeroed, and a size-0 buffer has an empty view.
    EXPECT_EQ(b->view().find_first_not_of('\0'), std::string_view::npos);
    if (n == 0) continue;
    std::memset(b->data(), 'x', n);
    EXPECT_EQ(b->view().back(), 'x');
    if (n >= (size_t{1} << 20)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % (size_t{2} << 20), 0u);
    }
  }
}

TEST(Platform, LargeBufferRefusesSizesNoMappingCanHold) {
  // For SIZE_MAX, rounding up to a huge page wraps to 0 and fails the len < n check; for SIZE_MAX
  // - 2 MiB, the rounded length leaves no room for the extra huge page mapped for alignment.
  for (size_t n : {SIZE_MAX, SIZE_MAX - (size_t{2} << 20)}) EXPECT_FALSE(LargeBuffer::Allocate(n));
}

TEST(Platform, LargeBufferCopyMoveTruncate) {
  // 3 MiB takes the huge-page path, and the pattern varies across each 4 KiB page.
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 31 + (i >> 12));
  auto a = LargeBuffer::CopyOf(bytes);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->view(), bytes);

  LargeBuffer b = std::move(*a);
  EXPECT_EQ(a->size(), 0u);
  EXPECT_EQ(a->data(), nullptr);
  EXPECT_EQ(b.view(), bytes);

  b.Truncate(10);
  EXPECT_EQ(b.view(), bytes.substr(0, 10));
  b.Truncate(100);  // never grows
  EXPECT_EQ(b.size(), 10u);

  auto c = LargeBuffer::CopyOf("abc");
  ASSERT_TRUE(c);
  b = std::move(*c);  // the old mapping is given back, the new one taken over
  EXPECT_EQ(b.view(), "abc");
}

TEST(Platform, MergeEnvAppendedEntryWins) {
  std::vector<std::string> base = {"A=1", "HOME=/old", "B=2", "HOME=/dup"};
  // Trace: HOME=/new first removes both HOME entries and is then appended; C=3 is appended; "A="
  // removes A=1 and is appended, so an empty value still replaces an inherited one.
  auto env = MergeEnv(base, {"HOME=/new", "C=3", "A="});
  EXPECT_EQ(env, (std::vector<std::string>{"B=2", "HOME=/new", "C=3", "A="}));
  EXPECT_EQ(RemoveEnv(env, "HOME"), (std::vector<std::string>{"B=2", "C=3", "A="}));
}

TEST(Platform, ChildSeesAppendedVariableOverInherited) {
  setenv("ARVOLEN_PLATFORM_TEST", "inherited", 1);
  // Environ copies the process environment, which setenv has just changed, so the inherited entry
  // is really present before MergeEnv drops it.
  auto env = MergeEnv(Environ(), {"ARVOLEN_PLATFORM_TEST=appended"});
  auto r = platform::Run({.path = "sh", .args = {"-c", "printf %s \"$ARVOLEN_PLATFORM_TEST\""}, .env = env});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->output, "appended");
  unsetenv("ARVOLEN_PLATFORM_TEST");
}

TEST(Platform, RunCapturesStdoutOrCombined) {
  // kStdout pipes only descriptor 1, so the child's standard error goes to the parent's and is not
  // captured.
  auto out = platform::Run({.path = "sh", .args = {"-c", "echo out; echo err >&2"}, .output = Output::kStdout});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->output, "out\n");
  auto both =
      platform::Run({.path = "sh", .args = {"-c", "echo out; echo err >&2; exit 3"}, .output = Output::kCombined});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->output, "out\nerr\n");
  EXPECT_EQ(both->status.code, 3);
  EXPECT_FALSE(both->status.Success());
  EXPECT_EQ(both->status.String(), "exit status 3");
  // Standard error neither joins the output nor reaches the parent's.
  testing::internal::CaptureStderr();
  auto only = platform::Run({.path = "sh", .args = {"-c", "echo out; echo err >&2"}, .output = Output::kStdoutOnly});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(only->output, "out\n");
}

TEST(Platform, RunReportsSignalAndMissingProgram) {
  // The shell kills itself, so waitpid reports a signal, and String lowercases the signal's
  // description.
  auto killed = platform::Run({.path = "sh", .args = {"-c", "kill -9 $$"}});
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->status.signal, 9);
  EXPECT_EQ(killed->status.String(), "signal: killed");

  // The failure comes from the PATH lookup, before any child is spawned.
  auto missing = platform::Run({.path = "arvolen-no-such-program"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message().find("executable file not found"), std::string::npos);
}

TEST(Platform, RunInDirectory) {
  // The directory change is a spawn file action run in the child, so the parent's working
  // directory stays as it was.
  auto r = platform::Run({.path = "pwd", .dir = "/"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->output, "/\n");
}

// A child started while another child's pipe is open must not inherit that pipe: otherwise the
// first child's reader would wait for the second child to exit as well.
TEST(Platform, ParallelChildrenDoNotHoldEachOthersPipes) {
  auto slow = std::async(std::launch::async, [] { return platform::Run({.path = "sh", .args = {"-c", "sleep 3"}}); });
  // The pause lets the slow child start first; the 2-second bound below sits well under its
  // 3-second sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  auto fast = platform::Run({.path = "sh", .args = {"-c", "echo quick"}});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(fast->output, "quick\n");
  EXPECT_LT(took, std::chrono::seconds(2));
  ASSERT_TRUE(slow.get().has_value());
}

TEST(Platform, ParentProcessNameAndHideFile) {
  // The name is the last component of the parent's exe link, or its comm name when the link cannot
  // be read, so it holds no slash.
  auto name = ParentProcessName();
  ASSERT_TRUE(name.has_value()) << name.error().message();
  EXPECT_FALSE(name->empty());
  EXPECT_EQ(name->find('/'), std::string::npos);
  // HideFile does nothing on Linux and succeeds for any path.
  EXPECT_TRUE(HideFile("/nonexistent/.x").has_value());
}

TEST(Platform, SecureRandomFillsEveryByte) {
  // 32 zero bytes at the end, or two equal draws, come by chance with probability 2^-256 or less.
  std::vector<uint8_t> a(4096), b(4096);
  // SecureRandom repeats getrandom after short reads until the whole span is filled.
  ASSERT_TRUE(SecureRandom(a));
  ASSERT_TRUE(SecureRandom(b));
  EXPECT_NE(std::vector<uint8_t>(a.end() - 32, a.end()), std::vector<uint8_t>(32));
  EXPECT_NE(a, b);
  // An empty span skips the loop and succeeds at once.
  EXPECT_TRUE(SecureRandom({}));
}

TEST(Platform, LookPath) {
  auto sh = LookPath("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_EQ(sh->front(), '/');
  // A path names the cause of its failure.
  const std::pair<std::string, std::string> bad[] = {
      {"/nonexistent/sh", "exec: /nonexistent/sh: No such file or directory"},
      {"/", "exec: /: not an executable file"},
      {"/etc/passwd/x", "exec: /etc/passwd/x: Not a directory"},
  };
  for (const auto& [path, want] : bad) {
    auto r = LookPath(path);
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error().message(), want);
  }
  // A name without a slash is tried in each PATH directory, an empty entry counting as ".", and
  // only then reported as not found.
  EXPECT_EQ(LookPath("no-such-tool-anywhere").error().message(),
            "exec: \"no-such-tool-anywhere\": executable file not found in $PATH");
}

}  // namespace
}  // namespace platform
