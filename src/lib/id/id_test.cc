/*
 * Runs id::Init against scripted byte sources and compares r()'s next draw with a generator seeded
 * by hand.
 */
#include "lib/id/id.h"

#include <gtest/gtest.h>

#include <vector>

namespace id {
namespace {

// The cases cover byte order and sign: eight 0xff bytes form -1, and a lone 0x80 in the last byte
// forms INT64_MIN. Both reach the generator as their unsigned bit patterns.
TEST(Id, SeedIsTheLittleEndianNumberOfEightSecureBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    int64_t seed;
  } cases[] = {
      {{1, 0, 0, 0, 0, 0, 0, 0}, 1},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0807060504030201},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, -1},
      {{0, 0, 0, 0, 0, 0, 0, 0x80}, INT64_MIN},
  };
  for (const auto& c : cases) {
    size_t asked = 0;
    // The source records how many bytes it was asked for, which must be exactly 8.
    ASSERT_TRUE(Init([&](std::span<uint8_t> out) -> base::Status {
      asked = out.size();
      std::copy(c.bytes.begin(), c.bytes.end(), out.begin());
      return {};
    }));
    EXPECT_EQ(asked, 8u);
    std::mt19937_64 want(static_cast<uint64_t>(c.seed));
    EXPECT_EQ(r()(), want()) << c.seed;
  }
}

TEST(Id, AFailedReadStopsStartUpWithItsMessage) {
  ASSERT_TRUE(Init([](std::span<uint8_t> out) -> base::Status {
    std::fill(out.begin(), out.end(), 7);
    return {};
  }));
  // A copy of the generator seeded with sevens, so the check after the failed Init can show that
  // nothing changed.
  std::mt19937_64 before = r();
  base::Error cause("getrandom: Function not implemented");
  auto st = Init([&](std::span<uint8_t>) -> base::Status { return base::Fail(cause); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "failed to create secure random seed: getrandom: Function not implemented");
  EXPECT_TRUE(st.error().Is(cause));
  EXPECT_EQ(r(), before);  // not seeded from whatever the failed read left
}

// Two default inits read the system source twice, and distinct draws show a fresh seed each time.
TEST(Id, SeedsFromTheSystemByDefault) {
  ASSERT_TRUE(Init());
  uint64_t first = r()();
  ASSERT_TRUE(Init());
  EXPECT_NE(r()(), first);  // equal with probability 2^-64
}

}  // namespace
}  // namespace id
