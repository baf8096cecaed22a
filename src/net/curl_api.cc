#include "net/curl_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace net::curl {
namespace {

// Written only before the load starts; the loader thread reads it after it was started.
constinit const char* library = "libcurl.so.4";

struct State {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Api api;  // complete once done, and never changed again
  std::optional<base::Error> error;
  std::jthread loader;  // joined by JoinLoader only, under join_mu
  std::mutex join_mu;
  pid_t owner = 0;  // the process the loader thread runs in
};

// Never destroyed: another thread may still wait on it while the process exits.
State& TheState() {
  static State* s = new State;
  return *s;
}

std::unexpected<base::Error> LoadFailure(std::string_view why) {
  return base::Fail(fmt::format("cannot load libcurl: {}", why));
}

std::string DlError() {
  const char* e = dlerror();
  return e ? e : "unknown dlopen error";
}

base::Result<Api> Load(const std::stop_token& stop) {
  if (stop.stop_requested()) return LoadFailure("the process is exiting");
  // Never closed: easy handles of other threads are cleaned up when those threads end.
  void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return LoadFailure(DlError());
  Api api;
#define ARV_CURL_RESOLVE(name)                                                \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, "curl_" #name)); \
  if (!api.name) return LoadFailure(DlError());
  ARV_CURL_FUNCTIONS(ARV_CURL_RESOLVE)
#undef ARV_CURL_RESOLVE
  // Exit waits for this thread; what is left of the load is of no use by then.
  if (stop.stop_requested()) return LoadFailure("the process is exiting");
  if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return LoadFailure(fmt::format("curl_global_init: {}", api.easy_strerror(rc)));
  }
  return api;
}

void Finish(base::Result<Api> loaded) {
  State& s = TheState();
  {
    std::lock_guard lock(s.mu);
    if (loaded) {
      s.api = *loaded;
    } else {
      s.error = loaded.error();
    }
    s.done = true;
  }
  s.cv.notify_all();
}

// Asks the loader thread to skip what is left of the load and waits for it to end. Exit must do
// this before the exit handlers of the libraries the load calls: OpenSSL, for one, registers its
// clean-up when the program first uses it, which is often after the load started, and so runs it
// before any handler registered at the start; curl_global_init still at work then crashes.
void JoinLoader() {
  State& s = TheState();
  std::lock_guard lock(s.join_mu);
  // A forked child has a copy of the thread object but not the thread.
  if (!s.loader.joinable() || getpid() != s.owner) return;
  s.loader.request_stop();
  s.loader.join();
}

struct JoinOnDestruction {
  JoinOnDestruction() = default;
  JoinOnDestruction(const JoinOnDestruction&) = delete;
  JoinOnDestruction& operator=(const JoinOnDestruction&) = delete;
  ~JoinOnDestruction() { JoinLoader(); }
};

}  // namespace

void StartLoad() {
  static std::once_flag once;
  std::call_once(once, [] {
    State& s = TheState();
    try {
      std::lock_guard lock(s.join_mu);
      s.owner = getpid();
      s.loader = std::jthread([](std::stop_token stop) { Finish(Load(stop)); });
    } catch (const std::system_error&) {
      // No thread to be had: load on this one.
      Finish(Load({}));
      return;
    }
    // The loader is joined when this thread ends: exit() runs the thread-local destructors of the
    // exiting thread before any exit handler, and this is main's thread when a command's action
    // calls Init().
    // Exit from another thread joins it from the handler of this static instead; that one runs
    // after handlers registered later.
    thread_local JoinOnDestruction on_this_thread;
    static JoinOnDestruction at_exit;
  });
}

base::Result<const Api*> Get() {
  StartLoad();
  State& s = TheState();
  std::unique_lock lock(s.mu);
  // A forked child has no loader thread to wait for.
  if (!s.done && getpid() != s.owner) return LoadFailure("the load was under way when the process forked");
  s.cv.wait(lock, [&] { return s.done; });
  if (s.error) return base::Fail(*s.error);
  return &s.api;
}

void SetLibraryForTesting(const char* soname) { library = soname; }

bool LoaderJoinedForTesting() {
  State& s = TheState();
  std::lock_guard lock(s.join_mu);
  return !s.loader.joinable();
}

}  // namespace net::curl
