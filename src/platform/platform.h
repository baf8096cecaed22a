// The thin operating-system layer. Everything the program asks of the operating system that the
// C++ library does not give goes through here; platform_linux.cc fills it for Linux.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

// Processors this process may run on (its affinity mask), at least 1.
int AvailableProcessors();

// Absolute path of the running executable: the path it was started from, also once another file
// has been renamed over it there (the file at the path is then that one).
base::Result<std::string> ExecutablePath();

// Whether the file descriptor refers to a terminal (a console on Windows).
bool IsTerminal(int fd);

// The local and the remote port of a connected TCP socket.
struct SocketPorts {
  int local = 0;
  int peer = 0;
};
// Those of socket `fd`; nothing when it is no connected IPv4 or IPv6 socket (closed, say).
std::optional<SocketPorts> ConnectedPorts(int fd);

// Whether reading socket `fd` would not wait: bytes, its end or an error are there. Never waits.
bool HasInput(int fd);

// The process's environment as NAME=value entries, in the order the process holds them.
std::vector<std::string> Environ();

// The value of one variable, if set.
std::optional<std::string> Getenv(std::string_view name);

// `base` with `extra` appended, where an appended entry wins over an earlier one of the same name:
// the earlier entry is removed, since the C library's lookup takes the first match.
std::vector<std::string> MergeEnv(std::vector<std::string> base, const std::vector<std::string>& extra);

// `env` without the entries named `name`.
std::vector<std::string> RemoveEnv(std::vector<std::string> env, std::string_view name);

// Finds an executable by name on the PATH; a name with a slash is taken as it is.
base::Result<std::string> LookPath(std::string_view name);

enum class Output {
  kInherit,     // the child writes to the parent's own standard output and error
  kStdout,      // standard output captured, standard error shared with the parent
  kCombined,    // standard output and error captured together, in the order written
  kStdoutOnly,  // standard output captured, standard error discarded
};

struct Command {
  std::string path;                             // executable; looked up on PATH when it has no slash
  std::vector<std::string> args;                // arguments after the program name
  std::optional<std::vector<std::string>> env;  // the child's whole environment; unset: inherit
  std::string dir;                              // working directory; empty: the parent's
  Output output = Output::kStdout;
};

struct ExitStatus {
  int code = -1;   // exit code when the child exited
  int signal = 0;  // terminating signal, 0 when it exited
  bool Success() const { return signal == 0 && code == 0; }
  std::string String() const;  // "exit status 2", "signal: killed"
};

struct Completed {
  ExitStatus status;
  std::string output;  // what was captured (empty for Output::kInherit)
};

// Runs a child process to completion. A child that cannot be started is an error; a child that
// exits with a non-zero status is not: the status says so. Pipes are close-on-exec, so children
// started at the same time from several threads never hold each other's pipes open.
base::Result<Completed> Run(const Command& cmd);

// The executable file name (without directory) of this process's parent.
base::Result<std::string> ParentProcessName();

// Makes the memory of a buffer that is about to be filled resident in one call instead of one page
// fault per page, which costs a lot on some virtual machines. Only a hint: it may do nothing.
void PrefaultForWrite(void* p, size_t n);

// Memory for one large payload that is filled once and then only read, such as a whole binary: a
// mapping of its own, made resident at once and, from 1 MiB up, aligned to and backed by huge
// pages where the system offers them. Filling and reading it then costs a handful of page faults
// and TLB misses instead of one for every 4 KiB, which is dear on some virtual machines. Move-only;
// the memory goes with the object.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  // `n` bytes, all zero.
  static base::Result<LargeBuffer> Allocate(size_t n);
  // A buffer holding a copy of `bytes`.
  static base::Result<LargeBuffer> CopyOf(std::string_view bytes);

  LargeBuffer(LargeBuffer&& other) noexcept { *this = std::move(other); }
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer() { Release(); }

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  // Keeps the first `n` bytes; `n` larger than size() changes nothing.
  void Truncate(size_t n) { size_ = n < size_ ? n : size_; }

 private:
  void Release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // length of the mapping at data_
};

// Marks a file hidden. Files whose names start with a dot are hidden already on Unix-like
// systems, so this is a successful no-op there.
base::Status HideFile(const std::string& path);

// Fills `out` from the system's secure random source (getrandom), waiting at boot until it is
// seeded. Any thread.
base::Status SecureRandom(std::span<uint8_t> out);

}  // namespace platform
