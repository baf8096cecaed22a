#include "sdk/internal/stream/stream.h"

#include <gtest/gtest.h>

namespace stream {
namespace {

// Hands out data a few bytes at a time, as a network body does.
class Trickle : public Reader {
 public:
  explicit Trickle(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override {
    size_t n = std::min<size_t>({buf.size(), 3, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

TEST(Stream, ReadFullAndExactly) {
  Trickle t("abcdefg");
  std::string four;
  ASSERT_TRUE(ReadFull(t, four, 4));
  EXPECT_EQ(four, "abcd");
  auto rest = ReadExactly(t, 5);
  ASSERT_FALSE(rest);
  EXPECT_TRUE(rest.error().Is(ErrUnexpectedEOF()));
  auto none = ReadExactly(t, 1);
  EXPECT_TRUE(none.error().Is(ErrEOF()));

  // A stated length far beyond the data costs only the data.
  Trickle small("xyz");
  auto huge = ReadExactly(small, uint64_t{1} << 60);
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().Is(ErrUnexpectedEOF()));
}

TEST(Stream, Limits) {
  Trickle exact("12345");
  auto all = ReadAll(exact, 5);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, "12345");

  Trickle over("123456");
  auto too_much = ReadAll(over, 5);
  ASSERT_FALSE(too_much);
  EXPECT_EQ(too_much.error().message(), "stream exceeds the limit of 5 bytes");

  Trickle body("123456");
  LimitReader lim(body, 5, "download");
  auto cut = ReadAll(lim, 100);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "download exceeds the limit of 5 bytes");

  Trickle fits("12345");
  LimitReader ok(fits, 5, "download");
  EXPECT_EQ(*ReadAll(ok, 100), "12345");
}

TEST(Stream, StringWriterTakesOwnership) {
  StringWriter w;
  ASSERT_TRUE(w.WriteOwned("first"));
  ASSERT_TRUE(WriteAll(w, std::string_view("+more")));
  EXPECT_EQ(w.str(), "first+more");
}

}  // namespace
}  // namespace stream
