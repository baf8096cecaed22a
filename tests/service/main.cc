// arvolen-service-double: the service double as a program for scripts.
//
//   arvolen-service-double [--port N] [--port-file F] [--seed FILE] [--token T]
//                          [--tls-cert PEM --tls-key PEM]
//
// Prints its base URL on standard output (and writes it to the port file) once it serves, then
// runs until SIGINT or SIGTERM. Scripts drive it through its control routes under /_double/.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "lib/dov/init.h"
#include "tests/service/server.h"

namespace {

int Usage() {
  std::cerr << "usage: arvolen-service-double [--port N] [--port-file F] [--seed FILE] [--token T] "
               "[--tls-cert PEM --tls-key PEM]\n";
  return 2;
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
    if (a == "--port" && (v = next())) {
      opts.port = std::atoi(v);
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
  if (!token.empty()) srv.SetToken(token);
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
