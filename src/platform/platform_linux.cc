#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/file.h"
#include "platform/platform.h"

extern char** environ;

namespace platform {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string_view EnvName(std::string_view entry) {
  size_t eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

base::Result<std::string> ReadLink(const char* path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path, buf.data(), buf.size());
    if (n < 0) return base::Fail(std::string("readlink ") + path + ": " + ErrnoText(errno));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

constexpr std::string_view kDeleted = " (deleted)";

// Whether a link text that ends in " (deleted)" names the running executable as it stands, the
// suffix being part of the file's real name.
bool NamesThisExecutable(const std::string& link) {
  auto self = Stat("/proc/self/exe");
  auto named = Stat(link);
  return self && named && self->SameFile(*named);
}

}  // namespace

// Once the executable's name has been removed, or another file renamed over it, the kernel gives
// its old path with " (deleted)" appended. The path is still the one the executable was started
// from, and the file it holds now is the one to look at, so the suffix is dropped. A name that
// really ends in " (deleted)" still names the running executable itself, while a name the kernel
// marked that way names another file or nothing at all, so the two are told apart by the file the
// text names. The executable can be replaced while this runs; the kernel's text then changes, and
// a text that stayed the same across the check was judged against the state it describes.
base::Result<std::string> ExecutablePath() {
  ARV_TRY(std::string link, ReadLink("/proc/self/exe"));
  for (int tries = 0;; ++tries) {
    if (!link.ends_with(kDeleted)) return link;
    std::string path = link;
    if (!NamesThisExecutable(link)) path.resize(path.size() - kDeleted.size());
    if (tries == 8) return path;
    ARV_TRY(std::string again, ReadLink("/proc/self/exe"));
    if (again == link) return path;
    link = std::move(again);
  }
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

namespace {

int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

}  // namespace

std::optional<SocketPorts> ConnectedPorts(int fd) {
  sockaddr_storage own{}, other{};
  socklen_t n = sizeof own, m = sizeof other;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &n) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&other), &m) != 0) {
    return std::nullopt;
  }
  SocketPorts p{.local = PortOf(own), .peer = PortOf(other)};
  if (p.local < 0 || p.peer < 0) return std::nullopt;
  return p;
}

bool HasInput(int fd) {
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> Getenv(std::string_view name) {
  const char* v = ::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> RemoveEnv(std::vector<std::string> env, std::string_view name) {
  std::erase_if(env, [&](const std::string& e) { return EnvName(e) == name; });
  return env;
}

std::vector<std::string> MergeEnv(std::vector<std::string> base, const std::vector<std::string>& extra) {
  for (const auto& e : extra) {
    base = RemoveEnv(std::move(base), EnvName(e));
    base.push_back(e);
  }
  return base;
}

base::Result<std::string> LookPath(std::string_view name) {
  std::string n(name);
  if (n.empty()) return base::Fail("exec: no command");
  if (n.find('/') != std::string::npos) {
    if (IsExecutableFile(n)) return n;
    // A file that is not there says so; one that is there cannot be run.
    struct stat st;
    if (::stat(n.c_str(), &st) != 0) return base::Fail("exec: " + n + ": " + ErrnoText(errno));
    return base::Fail("exec: " + n + ": not an executable file");
  }
  std::string path = Getenv("PATH").value_or("");
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + n;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return base::Fail("exec: \"" + n + "\": executable file not found in $PATH");
}

std::string ExitStatus::String() const {
  if (signal != 0) {
    const char* name = ::sigdescr_np(signal);
    std::string text = name ? name : ("signal " + std::to_string(signal));
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "signal: " + text;
  }
  return "exit status " + std::to_string(code);
}

base::Result<Completed> Run(const Command& cmd) {
  ARV_TRY(std::string path, LookPath(cmd.path));

  std::vector<std::string> argv_s;
  argv_s.push_back(cmd.path);
  argv_s.insert(argv_s.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s = cmd.env ? *cmd.env : Environ();
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  Fd read_end, write_end;
  if (cmd.output != Output::kInherit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::Fail("pipe: " + ErrnoText(errno));
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cmd.output != Output::kInherit) {
    // dup2 onto 1 (and 2) clears close-on-exec on the copy only.
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
    if (cmd.output == Output::kCombined) posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
    if (cmd.output == Output::kStdoutOnly) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, cmd.dir.c_str());

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return base::Fail("fork/exec " + path + ": " + ErrnoText(rc));
  write_end.Close();

  Completed done;
  if (read_end.get() >= 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(read_end.get(), buf, sizeof buf);
      if (n > 0) {
        done.output.append(buf, n);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        break;  // keep what was read; the exit status below still tells the outcome
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::Fail("wait: " + ErrnoText(errno));
  }
  if (WIFEXITED(status)) {
    done.status.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    done.status.signal = WTERMSIG(status);
  }
  return done;
}

base::Result<std::string> ParentProcessName() {
  std::string link = "/proc/" + std::to_string(::getppid()) + "/exe";
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n < 0) {
    // Without the right to read the link, the short command name is still there.
    std::ifstream comm("/proc/" + std::to_string(::getppid()) + "/comm");
    std::string name;
    if (comm && std::getline(comm, name)) return name;
    return base::Fail("parent process: " + ErrnoText(errno));
  }
  buf.resize(n);
  size_t slash = buf.rfind('/');
  return slash == std::string::npos ? buf : buf.substr(slash + 1);
}

base::Status HideFile(const std::string&) { return {}; }

base::Status SecureRandom(std::span<uint8_t> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail("getrandom: " + ErrnoText(errno));
    }
    out = out.subspan(static_cast<size_t>(n));
  }
  return {};
}

void PrefaultForWrite(void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  // Whole pages inside the buffer only, so the call never reaches memory the buffer does not own.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

base::Result<LargeBuffer> LargeBuffer::Allocate(size_t n) {
  LargeBuffer b;
  if (n == 0) return b;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // A payload of 1 MiB or more takes whole huge pages: a binary just under 2 MiB fits in one.
  const bool huge = n >= kHugePage / 2;
  const size_t len = huge ? RoundUp(n, kHugePage) : RoundUp(n, page);
  // Huge pages need an aligned range: map one huge page more and give back what lies outside it.
  const size_t slack = huge ? kHugePage : 0;
  if (len < n || len > SIZE_MAX - slack) {
    return base::Fail("cannot allocate " + std::to_string(n) + " bytes: too large");
  }
  void* m = ::mmap(nullptr, len + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return base::Fail("cannot allocate " + std::to_string(n) + " bytes: " + ErrnoText(errno));
  char* begin = static_cast<char*>(m);
  if (huge) {
    char* aligned = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(begin), kHugePage));
    if (aligned > begin) ::munmap(begin, static_cast<size_t>(aligned - begin));
    if (size_t tail = static_cast<size_t>(begin + len + slack - (aligned + len)); tail > 0) {
      ::munmap(aligned + len, tail);
    }
    begin = aligned;
#ifdef MADV_HUGEPAGE
    ::madvise(begin, len, MADV_HUGEPAGE);  // a hint: without huge pages the buffer works the same
#endif
  }
  PrefaultForWrite(begin, len);
  b.data_ = begin;
  b.size_ = n;
  b.mapped_ = len;
  return b;
}

base::Result<LargeBuffer> LargeBuffer::CopyOf(std::string_view bytes) {
  ARV_TRY(LargeBuffer b, Allocate(bytes.size()));
  if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), bytes.size());
  return b;
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void LargeBuffer::Release() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = mapped_ = 0;
}

}  // namespace platform
