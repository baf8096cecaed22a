// The double's port and token as the program takes them from its command line: a port it cannot
// have stops it at start, and --token holds over every seed.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "lib/api/client.h"
#include "lib/dov/init.h"
#include "net/http.h"
#include "tests/service/server.h"
#include "testsupport/files.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// arvolen-service-double run with --port-file and the given arguments, its standard output
// discarded and its standard error kept in a file. Ended with SIGTERM if it still runs at the end.
// `name` names its files in `dir`: one per child.
class DoubleChild {
 public:
  DoubleChild(const testsupport::TempDir& dir, const std::string& name, std::vector<std::string> args)
      : port_file_(dir.Join(name + ".url")), stderr_file_(dir.Join(name + ".stderr")) {
    args.insert(args.begin(), {ARVOLEN_SERVICE_DOUBLE, "--port-file", port_file_});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~DoubleChild() { Terminate(); }
  DoubleChild(const DoubleChild&) = delete;
  DoubleChild& operator=(const DoubleChild&) = delete;

  // Waits until the double serves (its port file is written, whole, by rename) or exits, for
  // some seconds at most: true when it serves.
  bool AwaitStart() {
    for (int i = 0; i < 2000 && pid_ > 0; i++) {
      if (!URL().empty()) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Sends SIGTERM unless it has exited, and waits for its end: its exit code (128 + the signal's
  // number when a signal ended it), or -1 when it never ran.
  int Terminate() {
    if (pid_ <= 0 || exited_) return exit_code_;
    kill(pid_, SIGTERM);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    exited_ = true;
    return exit_code_;
  }

  // The port file's URL; empty while there is none.
  std::string URL() const {
    std::string text = testsupport::ReadFile(port_file_);
    return text.ends_with('\n') ? text.substr(0, text.size() - 1) : "";
  }
  bool exited() const { return exited_; }
  int exit_code() const { return exit_code_; }
  std::string Stderr() const { return testsupport::ReadFile(stderr_file_); }
  bool WrotePortFile() const { return testsupport::Exists(port_file_); }

 private:
  std::string port_file_, stderr_file_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
};

int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// A port of 127.0.0.1 that nothing listens on just now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

int StatusOf(const std::string& url) {
  auto resp = net::Client().Do({.url = url});
  return resp ? resp->status_code : -1;
}

// Serves what --seed holds with its token until SIGTERM, then exits 0.
TEST(DoubleProgram, ServesUntilSignalled) {
  testsupport::TempDir dir("arvolen-double");
  std::string seed_file = dir.Write("seed.json", R"({"token":"t","apps":[{"id":"app_p","channels":["stable"]}]})");
  DoubleChild child(dir, "signalled", {"--seed", seed_file});
  ASSERT_TRUE(child.AwaitStart()) << child.Stderr();
  ASSERT_THAT(child.URL(), StartsWith("http://127.0.0.1:"));
  api::Client c{child.URL(), "t", {}};
  auto ch = c.GetChannelByName("app_p", "stable");
  EXPECT_TRUE(ch) << ch.error().message();
  c.Token = "other";
  EXPECT_TRUE(api::IsStatus(c.GetChannelByName("app_p", "stable").error(), 401));
  EXPECT_EQ(child.Terminate(), 0);
}

// --port takes a whole number 0 to 65535 and the double then answers where its port file says: the
// system's port for 0, else the one asked. Anything else is a usage error: nothing is bound, no port
// file is written.
TEST(DoubleProgramPort, TakesAWholeNumberFrom0To65535) {
  ASSERT_TRUE(net::Init());
  testsupport::TempDir dir("arvolen-double");
  int free_port = FreePort();
  ASSERT_GT(free_port, 0);
  struct Case {
    std::string port;
    bool serves;
  };
  const Case cases[] = {{"0", true},      {std::to_string(free_port), true},
                        {"abc", false},   {"12x", false},
                        {"99999", false}, {"-1", false},
                        {"", false},      {"65536", false},
                        {"+5", false},    {" 80", false},
                        {"0x10", false}};
  for (const Case& c : cases) {
    DoubleChild child(dir, "port" + c.port, {"--port", c.port});
    bool serves = child.AwaitStart();
    if (c.serves) {
      ASSERT_TRUE(serves) << c.port << ": " << child.Stderr();
      if (c.port != "0") {
        EXPECT_EQ(child.URL(), "http://127.0.0.1:" + c.port);
      }
      EXPECT_EQ(StatusOf(child.URL() + "/_double/state"), 200) << child.URL();
      continue;
    }
    if (serves) {
      ADD_FAILURE() << "--port '" << c.port << "' serves at " << child.URL();
      continue;
    }
    EXPECT_TRUE(child.exited()) << c.port;
    EXPECT_EQ(child.exit_code(), 2) << c.port;
    EXPECT_THAT(child.Stderr(), HasSubstr("--port wants a whole number 0 to 65535")) << c.port;
    EXPECT_THAT(child.Stderr(), HasSubstr("\nusage: arvolen-service-double ")) << c.port;
    EXPECT_FALSE(child.WrotePortFile()) << c.port;
  }
}

// A second double on the port of a first one stops at start with the reason, and the first one
// keeps serving alone.
TEST(DoubleProgramPort, PortInUseIsAnErrorAtStart) {
  ASSERT_TRUE(net::Init());
  testsupport::TempDir dir("arvolen-double");
  DoubleChild first(dir, "first", {});
  ASSERT_TRUE(first.AwaitStart()) << first.Stderr();
  std::string port = std::to_string(PortOf(first.URL()));

  DoubleChild second(dir, "second", {"--port", port});
  EXPECT_FALSE(second.AwaitStart()) << "a second double serves at " << second.URL();
  EXPECT_TRUE(second.exited());
  EXPECT_EQ(second.exit_code(), 1);
  EXPECT_THAT(second.Stderr(), HasSubstr("cannot bind 127.0.0.1:" + port + ": Address already in use"));
  EXPECT_FALSE(second.WrotePortFile());
  EXPECT_EQ(StatusOf(first.URL() + "/_double/state"), 200);
}

// With --token T only T passes, whatever token a seed brings: the --seed file's or one posted while
// the double runs.
TEST(DoubleProgramToken, FlagWinsOverEverySeed) {
  ASSERT_TRUE(dov::Init());
  ASSERT_TRUE(net::Init());
  testsupport::TempDir dir("arvolen-double");
  const std::string seed = R"({"token":"other","apps":[{"id":"app_t","channels":["stable"]}]})";
  std::string seed_file = dir.Write("seed.json", seed);
  for (bool posted : {false, true}) {
    std::vector<std::string> args = {"--token", "T"};
    if (!posted) args.insert(args.end(), {"--seed", seed_file});
    DoubleChild child(dir, posted ? "posted" : "seeded", args);
    ASSERT_TRUE(child.AwaitStart()) << child.Stderr();
    if (posted) {
      auto resp = net::Client().Do({.method = "POST", .url = child.URL() + "/_double/seed", .body = seed});
      ASSERT_TRUE(resp);
      ASSERT_EQ(resp->status_code, 204) << resp->body;
    }
    api::Client c{child.URL(), "T", {}};
    auto ch = c.GetChannelByName("app_t", "stable");
    EXPECT_TRUE(ch) << (posted ? "posted" : "--seed") << ": " << ch.error().message();
    c.Token = "other";
    ch = c.GetChannelByName("app_t", "stable");
    EXPECT_TRUE(!ch && api::IsStatus(ch.error(), 401)) << (posted ? "posted" : "--seed");
  }
}

// In process, too, a port in use or out of range fails Start with the reason.
TEST(DoubleListen, StartFailsOnAPortItCannotHave) {
  servicedouble::Server first;
  ASSERT_TRUE(first.Start());
  struct Case {
    int port;
    std::string reason;
  };
  for (const Case& c :
       {Case{first.Port(), fmt::format("cannot bind 127.0.0.1:{}: Address already in use", first.Port())},
        Case{65536, "port 65536 is not one of 0 to 65535"}, Case{-1, "port -1 is not one of 0 to 65535"}}) {
    servicedouble::Server srv(servicedouble::Options{.port = c.port});
    auto st = srv.Start();
    ASSERT_FALSE(st) << c.port << " gave " << srv.BaseURL();
    EXPECT_THAT(st.error().message(), HasSubstr(c.reason));
  }
}

}  // namespace
