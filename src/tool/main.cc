#include <cstdio>
#include <cstring>

// Minimal entry until the command table lands.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "version") == 0) {
    std::puts("arvolen version 1.15.0");
    return 0;
  }
  std::puts("arvolen - the release tool\n\nUsage: arvolen [global options] command [command options] [arguments...]");
  return 0;
}
