// The peer of the start-up benchmark: a C++ program that prints one line and ends, linked like
// arvolen (the same shared libraries, libstdc++ static), so that the difference is the tool's own
// start-up work.
#include <cstdio>

int main() {
  std::puts("arvolen version 1.15.0");
  return 0;
}
