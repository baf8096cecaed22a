/*
 * Runs external tools for tests and reduces the outcome to a string: empty on success, otherwise a
 * reason carrying the tool's combined output. BuildGo writes a small Go module under dir and
 * builds it offline with the go tool, returning the executable's path, or an empty path with the
 * reason in *why. Its size argument adds imports, so callers can get executables of different
 * sizes.
 */
#include "testsupport/process.h"

#include <filesystem>

#include "testsupport/files.h"

namespace testsupport {

std::string RunTool(platform::Command cmd) {
  // Stdout and stderr are merged so that the reason carries whatever the tool printed.
  cmd.output = platform::Output::kCombined;
  auto done = platform::Run(cmd);
  if (!done) return done.error().message();
  if (!done->status.Success()) return cmd.path + ": " + done->status.String() + ": " + done->output;
  return "";
}

std::string BuildGo(const std::string& dir, std::string_view name, std::string_view message, int size,
                    std::string* why) {
  auto go = platform::LookPath("go");
  if (!go) {
    *why = "go not found: " + go.error().message();
    return "";
  }
  std::string src = dir + "/" + std::string(name) + "-src";
  std::filesystem::create_directories(src);
  WriteFile(src + "/go.mod", "module example.com/" + std::string(name) + "\n\ngo 1.19\n");
  std::string prog = "package main\n\nimport (\n\t\"fmt\"\n";
  // Each added import is also used in main, since Go rejects unused imports; the os.Args tests
  // make use of them without changing what the program prints.
  if (size >= 1) prog += "\t\"os\"\n";
  if (size >= 2) prog += "\t\"net/http\"\n";
  prog += ")\n\nfunc main() {\n\tfmt.Println(\"" + std::string(message) + "\")\n";
  if (size >= 1) prog += "\tif len(os.Args) > 5 {\n\t\tos.Exit(2)\n\t}\n";
  if (size >= 2) prog += "\tif len(os.Args) > 6 {\n\t\t_ = http.ListenAndServe(os.Args[1], nil)\n\t}\n";
  prog += "}\n";
  WriteFile(src + "/main.go", prog);
  std::string out = dir + "/" + std::string(name);
  // The cache and GOPATH live inside dir, GOPROXY=off with module mode keeps the build off the
  // network, and CGO_ENABLED=0 avoids needing a C toolchain.
  std::vector<std::string> env =
      platform::MergeEnv(platform::Environ(), {"GOCACHE=" + dir + "/gocache", "GOPATH=" + dir + "/gopath",
                                               "GOPROXY=off", "GOFLAGS=", "CGO_ENABLED=0", "GO111MODULE=on"});
  std::string failed = RunTool({.path = *go, .args = {"build", "-o", out, "."}, .env = env, .dir = src});
  // Callers tell failure by the empty path and read the reason from why.
  if (!failed.empty()) {
    *why = failed;
    return "";
  }
  return out;
}

}  // namespace testsupport
