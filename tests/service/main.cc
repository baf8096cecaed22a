// arvolen-service-double: the service double as a program for scripts.
//
//   arvolen-service-double [--port N] [--port-file F] [--seed FILE] [--token T]
//                          [--tls-cert PEM --tls-key PEM]
//   arvolen-service-double --help
//
// Prints its base URL on standard output (and writes it to the port file) once it serves, then
// runs until SIGINT or SIGTERM. Scripts drive it through its control routes under /_double/.
// A port in use is an error at start (exit 1), a port that is not a whole number 0 to 65535 a usage
// error (exit 2). --token is the token for the whole run: no seed's "token" replaces it, neither
// --seed's nor one posted to /_double/seed.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include "lib/dov/init.h"
#include "tests/service/server.h"

namespace {

constexpr const char* kUsage =
    "usage: arvolen-service-double [--port N] [--port-file F] [--seed FILE] [--token T] "
    "[--tls-cert PEM --tls-key PEM]\n";

constexpr const char* kHelp =
    "\n"
    "A stand-in for the distribution service on 127.0.0.1, for scripts and by-hand tries of arvolen.\n"
    "Keeps everything in memory; prints its base URL once it serves and runs until SIGINT or SIGTERM.\n"
    "\n"
    "  --port N         listen on 127.0.0.1 port N, 0 to 65535 (default 0: a free port the system\n"
    "                   picks); a port in use is an error\n"
    "  --port-file F    once serving, write the base URL and a newline to F (whole, by rename)\n"
    "  --seed FILE      load apps, channels and releases from a JSON file, such as\n"
    "                   {\"token\":\"t\",\"apps\":[{\"id\":\"app_x\",\"name\":\"n\",\"slug\":\"s\",\"channels\":[\"stable\"],\n"
    "                    \"releases\":[{\"version\":\"1.0\",\"state\":\"published\",\"channels\":[\"stable\"]}]}]}\n"
    "                   (a release's \"channels\": the download pages that list it)\n"
    "  --token T        the one bearer token the API accepts, over any seed's \"token\" (from --seed\n"
    "                   or POST /_double/seed); with neither, any non-empty token is accepted\n"
    "  --tls-cert PEM   serve https with this certificate (needs --tls-key)\n"
    "  --tls-key PEM    the private key of --tls-cert (needs --tls-cert)\n"
    "  --help           print this help and exit\n"
    "\n"
    "Pages to look at: /dl/APP/CHANNEL (the channel's download page), /downloads/ASSET (an asset's\n"
    "bytes), /_double/state and /_double/requests (everything it holds, and the requests it took).\n";

// The usage line on standard error, after what was wrong when that is more than the flags.
int Usage(std::string_view why = {}) {
  if (!why.empty()) std::cerr << "arvolen-service-double: " << why << "\n";
  std::cerr << kUsage;
  return 2;
}

// A port as written on the command line: decimal digits only, 0 to 65535.
std::optional<int> ParsePort(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int port = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
  if (ec != std::errc() || end != s.data() + s.size() || port > 65535) return std::nullopt;
  return port;
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  servicedouble::Options opts;
  std::string port_file, seed_file, token;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << kHelp;
      return 0;
    }
    if (a == "--port" && (v = next())) {
      auto port = ParsePort(v);
      if (!port) return Usage("--port wants a whole number 0 to 65535, not \"" + std::string(v) + "\"");
      opts.port = *port;
    } else if (a == "--port-file" && (v = next())) {
      port_file = v;
    } else if (a == "--seed" && (v = next())) {
      seed_file = v;
    } else if (a == "--token" && (v = next())) {
      token = v;
    } else if (a == "--tls-cert" && (v = next())) {
      opts.tls_cert_file = v;
    } else if (a == "--tls-key" && (v = next())) {
      opts.tls_key_file = v;
    } else {
      return Usage();
    }
  }
  if (opts.tls_cert_file.empty() != opts.tls_key_file.empty()) return Usage();

  if (auto st = dov::Init(); !st) {
    std::cerr << "arvolen-service-double: " << st.error().message() << "\n";
    return 1;
  }
  // Signals go to sigwait below, not to the server threads, which inherit this mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  servicedouble::Server srv(opts);
  if (!token.empty()) {
    srv.WithState([&](servicedouble::State& st) {
      st.token = token;
      st.token_fixed = true;
    });
  }
  if (auto st = srv.Start(); !st) {
    std::cerr << "arvolen-service-double: " << st.error().message() << "\n";
    return 1;
  }
  if (!seed_file.empty()) {
    std::ifstream in(seed_file);
    std::stringstream ss;
    ss << in.rdbuf();
    if (!in) {
      std::cerr << "arvolen-service-double: cannot read " << seed_file << "\n";
      return 1;
    }
    if (auto st = servicedouble::Seed(srv, ss.str()); !st) {
      std::cerr << "arvolen-service-double: " << st.error().message() << "\n";
      return 1;
    }
  }
  std::string url = srv.BaseURL();
  if (!port_file.empty() && !WriteFileAtomically(port_file, url + "\n")) {
    std::cerr << "arvolen-service-double: cannot write " << port_file << "\n";
    return 1;
  }
  std::cout << url << std::endl;

  int sig = 0;
  sigwait(&set, &sig);
  srv.Stop();
  return 0;
}
