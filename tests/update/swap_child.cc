// Applies one update the way the update command does (the permission probe, then the apply), with
// every file-system step of both logged to standard output as "step N NAME PATH..." before it
// runs. With --kill-before N or --kill-after N the process kills itself at that step, so a test
// can look at what a crash there leaves. --refuse-links makes hard links fail as on a file system
// without them.
//
//   swap_child TARGET UPDATE_FILE [--kill-before N | --kill-after N] [--refuse-links]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "sdk/internal/selfupdate/selfupdate.h"
#include "sdk/internal/stream/stream.h"

namespace {

int kill_before = -1;
int kill_after = -1;
int steps = 0;

// Runs one step between its two kill points.
template <typename F>
auto Step(const char* name, const std::string& a, const std::string& b, F&& call) {
  int n = steps++;
  std::printf("step %d %s %s%s%s\n", n, name, a.c_str(), b.empty() ? "" : " ", b.c_str());
  std::fflush(stdout);
  if (n == kill_before) std::raise(SIGKILL);
  auto result = call();
  if (n == kill_after) std::raise(SIGKILL);
  return result;
}

selfupdate::FileOps Stepped(bool refuse_links) {
  selfupdate::FileOps os = selfupdate::FileOps::OS();
  selfupdate::FileOps ops;
  ops.lock = [os](const std::string& p) { return Step("lock", p, "", [&] { return os.lock(p); }); };
  ops.openFile = [os](const std::string& p, uint32_t mode) {
    return Step("create", p, "", [&] { return os.openFile(p, mode); });
  };
  ops.remove = [os](const std::string& p) { return Step("remove", p, "", [&] { return os.remove(p); }); };
  ops.link = [os, refuse_links](const std::string& a, const std::string& b) {
    return Step("link", a, b, [&]() -> base::Status {
      if (refuse_links) return base::Fail(platform::ErrLinkRefused().Wrap("link " + a + " " + b));
      return os.link(a, b);
    });
  };
  ops.copy = [os](const std::string& a, const std::string& b) {
    return Step("copy", a, b, [&] { return os.copy(a, b); });
  };
  ops.rename = [os](const std::string& a, const std::string& b) {
    return Step("rename", a, b, [&] { return os.rename(a, b); });
  };
  ops.syncDir = [os](const std::string& d) { return Step("sync", d, "", [&] { return os.syncDir(d); }); };
  return ops;
}

int Fail(const std::string& why) {
  std::printf("ERROR %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: swap_child TARGET UPDATE_FILE [--kill-before N | --kill-after N] [--refuse-links]\n");
    return 2;
  }
  bool refuse_links = false;
  for (int i = 3; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--kill-before" && i + 1 < argc) {
      kill_before = std::atoi(argv[++i]);
    } else if (arg == "--kill-after" && i + 1 < argc) {
      kill_after = std::atoi(argv[++i]);
    } else if (arg == "--refuse-links") {
      refuse_links = true;
    } else {
      return Fail("unknown argument " + arg);
    }
  }
  auto file = stream::File::OpenRead(argv[2]);
  if (!file) return Fail(file.error().message());
  auto update = stream::ReadAll(*file, UINT64_MAX);
  if (!update) return Fail(update.error().message());
  auto sum = selfupdate::checksumFor(selfupdate::Hash::kSHA256, *update);
  if (!sum) return Fail(sum.error().message());

  selfupdate::Options opts;
  opts.TargetPath = argv[1];
  opts.Checksum = *sum;
  opts.Files = Stepped(refuse_links);
  if (auto st = opts.CheckPermissions(); !st) return Fail(st.error().message());
  if (auto st = selfupdate::Apply(std::move(*update), opts); !st) return Fail(st.error().message());
  std::printf("ok\n");
  return 0;
}
