// The start-up of the API client's schemas and the back end's definitions: the fixed error values
// they make, and the real arvolen binary stopping at start-up when the system's secure random
// source fails (a seccomp filter makes getrandom fail in the child before it runs arvolen), and
// the commands that make no HTTP call never loading libcurl.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/check/check.h"
#include "lib/hibp/hibp.h"
#include "lib/msgqueue/msgqueue.h"
#include "lib/services/services.h"
#include "testsupport/files.h"

namespace {

TEST(StartUp, FixedErrorsAreMadeOnceAndComparedByIdentity) {
  ASSERT_TRUE(services::Init() && msgqueue::Init() && hibp::Init() && check::Init());
  struct Case {
    const base::Error& (*value)();
    const char* text;
  } cases[] = {
      {services::tokenPartsMismatch, "OAuth token did not contain a public identifier and a secret key"},
      {services::errNoRowsAffected, "No rows affected"},
      {services::errNotFound, "No records returned"},
      {services::errBuildExpired, "build has expired"},
      {msgqueue::ErrQueueNotFound, "queue not found"},
      {msgqueue::ErrQueueEmpty, "queue empty"},
      {msgqueue::ErrNamespaceMismatch, "message belongs to another namespace"},
      {hibp::ErrReusedPassword, "pwned password"},
      {check::NoUpdateAvailable, "No update available"},
  };
  std::vector<const base::Error*> first;
  for (const auto& c : cases) first.push_back(&c.value());
  ASSERT_TRUE(services::Init() && msgqueue::Init() && hibp::Init() && check::Init());  // makes nothing anew
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    EXPECT_EQ(c.value().message(), c.text);
    EXPECT_EQ(c.value(), *first[i]) << c.text;
    EXPECT_TRUE(c.value().Wrap("step").Is(c.value())) << c.text;
    EXPECT_FALSE(base::Error(c.text).Is(c.value())) << c.text;  // the same text is another error
  }
}

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;
#endif

TEST(StartUp, AFailingSecureRandomSourceStopsTheTool) {
  if (kArch == 0) GTEST_SKIP() << "no seccomp architecture value for this machine";
  // getrandom fails with ENOSYS; every other system call runs.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};

  testsupport::TempDir dir("arvolen-startup");
  std::string out = dir.Join("stdout"), err = dir.Join("stderr");
  pid_t pid = ::fork();
  if (pid == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
      ::_exit(125);
    }
    char* argv[] = {const_cast<char*>(ARVOLEN_BIN), const_cast<char*>("version"), nullptr};
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int ws = 0;
  ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
  ASSERT_TRUE(WIFEXITED(ws)) << ws;
  ASSERT_NE(WEXITSTATUS(ws), 125) << "seccomp filter refused";
  EXPECT_EQ(WEXITSTATUS(ws), 1);
  EXPECT_EQ(testsupport::ReadFile(err), "failed to create secure random seed: getrandom: Function not implemented\n");
  EXPECT_EQ(testsupport::ReadFile(out), "");  // the command line was never looked at
}

TEST(StartUp, CommandsWithoutHTTPCallsNeverLoadLibcurl) {
  testsupport::TempDir dir("arvolen-startup");
  const std::vector<std::string> commands = {
      "version", "help", "genkey --public-key " + dir.Join("k.pub") + " --private-key " + dir.Join("k.key")};
  for (const std::string& args : commands) {
    // The dynamic loader lists every library it opens, dlopen's too, on standard error.
    std::string cmd = std::string("LD_DEBUG=files ") + ARVOLEN_BIN + " " + args + " >" + dir.Join("stdout") + " 2>" +
                      dir.Join("stderr");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << args;
    std::string loaded = testsupport::ReadFile(dir.Join("stderr"));
    EXPECT_NE(loaded.find("libc.so"), std::string::npos) << "no loader output for " << args;
    EXPECT_EQ(loaded.find("libcurl"), std::string::npos) << args;
  }
}

}  // namespace
