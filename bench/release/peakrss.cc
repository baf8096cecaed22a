// Runs a command and prints the peak resident memory of that process alone, not of its children:
// the kernel's rusage of a waited child includes its descendants (the Go compiler and linker
// here), so the peak is sampled from /proc/<pid>/status (VmHWM) while the process runs.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

long vmHWMKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s command [args...]\n", argv[0]);
    return 2;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[1], argv + 1);
    std::perror("exec");
    std::_Exit(127);
  }
  long peak = 0;
  int status = 0;
  for (;;) {
    long v = vmHWMKiB(pid);
    if (v > peak) peak = v;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::fprintf(stderr, "peak_rss_kib %ld\n", peak);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
