// `update_bspatch OLD NEW PATCH`: the update library's patcher with bspatch's command line, so
// the two can be timed on the same files.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sdk/internal/selfupdate/internal/binarydist/binarydist.h"
#include "sdk/internal/stream/stream.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s oldfile newfile patchfile\n", argv[0]);
    return 2;
  }
  auto old = stream::File::OpenRead(argv[1]);
  auto patch = stream::File::OpenRead(argv[3]);
  if (!old || !patch) {
    std::fprintf(stderr, "%s\n", (!old ? old.error() : patch.error()).message().c_str());
    return 1;
  }
  int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "open %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  stream::File out(fd, argv[2]);
  auto st = binarydist::Patch(*old, out, *patch);
  if (st) st = out.Close();
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
