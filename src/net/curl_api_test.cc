#include "net/curl_api.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/http.h"
#include "testsupport/raw_server.h"

namespace net {
namespace {

using ::testing::ExitedWithCode;
using testsupport::RawServer;

// libcurl is loaded once per process, and these cases are about what comes before that load:
// each runs in a fresh process of its own (a re-run of this binary, not a fork of it).
class CurlLoad : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the process with status 0 when `run` returns true; `run` has destroyed its objects by then.
template <typename F>
[[noreturn]] void ExitWith(F run) {
  bool ok = run();
  std::exit(ok ? 0 : 1);
}

TEST_F(CurlLoad, FailedLoadFailsEveryCall) {
  EXPECT_EXIT(ExitWith([] {
                curl::SetLibraryForTesting("libarvolen-missing.so.0");
                bool ok = Init().has_value();
                for (int i = 0; i < 2; i++) {
                  auto resp = Client().Do({.url = "http://127.0.0.1:9/"});
                  if (resp) return false;
                  std::fprintf(stderr, "%s\n", resp.error().message().c_str());
                }
                return ok;
              }),
              ExitedWithCode(0),
              "Get \"http://127.0.0.1:9/\": cannot load libcurl: libarvolen-missing\\.so\\.0: "
              "cannot open shared object file");
}

TEST_F(CurlLoad, CallsWithoutInitLoadAndWait) {
  // Several first calls at once, none after Init(): one load, and each call waits for it.
  EXPECT_EXIT(ExitWith([] {
                std::vector<std::unique_ptr<RawServer>> servers;
                for (int i = 0; i < 4; i++) {
                  servers.push_back(std::make_unique<RawServer>(
                      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi"));
                }
                std::atomic<int> ok = 0;
                std::vector<std::thread> threads;
                for (const auto& srv : servers) {
                  threads.emplace_back([&ok, url = srv->URL() + "/"] {
                    auto resp = Client().Do({.url = url});
                    if (resp && resp->body == "hi") {
                      ok++;
                    } else {
                      std::fprintf(stderr, "%s\n", resp ? resp->status.c_str() : resp.error().message().c_str());
                    }
                  });
                }
                for (auto& t : threads) t.join();
                return ok == 4;
              }),
              ExitedWithCode(0), "");
}

TEST_F(CurlLoad, ExitEndsTheLoaderBeforeLaterExitHandlers) {
  // A library first used after Init() registers its exit handler after the load started, so that
  // handler runs early in exit; the load, which may call that library, must be over by then.
  // (The load is far from done when exit begins here.)
  EXPECT_EXIT(ExitWith([] {
                bool ok = Init().has_value();
                std::atexit([] {
                  if (!curl::LoaderJoinedForTesting()) std::_Exit(3);
                });
                return ok;
              }),
              ExitedWithCode(0), "");
}

}  // namespace
}  // namespace net
