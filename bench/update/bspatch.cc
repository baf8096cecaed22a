// `update_bspatch OLD NEW PATCH`: the update library's patcher with bspatch's command line, so
// the two can be timed on the same files.
#include <cstdio>

#include "platform/file.h"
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
  // Replaces what is there, as bspatch does.
  (void)platform::Remove(argv[2]);
  auto created = platform::File::CreateExclusive(argv[2], 0644, platform::File::Perm::kUmask);
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().message().c_str());
    return 1;
  }
  stream::File out(std::move(*created));
  auto st = binarydist::Patch(*old, out, *patch);
  if (st) st = out.Close();
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
