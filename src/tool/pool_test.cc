#include "tool/pool.h"

#include <algorithm>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace tool {
namespace {

TEST(Pool, EveryInputOnceAndMovedThrough) {
  std::vector<std::unique_ptr<int>> in;
  for (int i = 0; i < 50; ++i) in.push_back(std::make_unique<int>(i));
  AbortFlag abort{0};
  auto out = runPool<std::unique_ptr<int>, std::unique_ptr<int>>(std::move(in), 8, abort,
                                                                 [](std::unique_ptr<int>&& p) { return std::move(p); });
  std::set<int> seen;
  for (auto& p : out) seen.insert(*p);
  EXPECT_EQ(out.size(), 50u);
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Pool, FailureStopsHandingOut) {
  // One worker makes the order exact: the failing third input is the last one taken.
  std::vector<int> in = {1, 2, 3, 4, 5};
  AbortFlag abort{0};
  int leftOnAbort = 0;
  auto out = runPool<int, int>(
      in, 1, abort,
      [&](int&& v) {
        if (v == 3) abort.store(1);
        return v;
      },
      [&] { ++leftOnAbort; });
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(leftOnAbort, 1);

  // Many workers: each task but the failing one waits for the flag, so no worker can come back for
  // a second input before the failure; after it none is taken, and every worker leaves by the flag.
  std::vector<int> many(100);
  for (int i = 0; i < 100; ++i) many[i] = i;
  AbortFlag abort2{0};
  std::atomic<int> started{0}, left{0};
  auto out2 = runPool<int, int>(
      many, 4, abort2,
      [&](int&& v) {
        started++;
        if (v == 0) {
          abort2.store(1);
          abort2.notify_all();
        } else {
          abort2.wait(0);
        }
        return v;
      },
      [&] { left++; });
  EXPECT_LE(out2.size(), 4u);
  EXPECT_EQ(static_cast<int>(out2.size()), started.load());
  EXPECT_EQ(std::count(out2.begin(), out2.end(), 0), 1);
  EXPECT_EQ(out2.size(), std::set<int>(out2.begin(), out2.end()).size());
  EXPECT_EQ(left.load(), 4);
}

TEST(Pool, EmptyInput) {
  AbortFlag abort{0};
  EXPECT_TRUE((runPool<int, int>({}, 4, abort, [](int&& v) { return v; }).empty()));
}

}  // namespace
}  // namespace tool
