/*
 * Tests that errors compare by shared representation rather than by text, that Wrap adds a prefix
 * while Is and As still reach the whole chain, and that ARV_TRY and ARV_CHECK return early on
 * failure.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct HttpStatus : Payload {
  explicit HttpStatus(int c) : code(c) {}
  int code;
};
struct Other : Payload {};

TEST(Error, FixedValuesCompareByIdentityNotText) {
  static const Error kA("unexpected EOF");
  static const Error kB("unexpected EOF");
  Error copy = kA;
  EXPECT_TRUE(copy.Is(kA));
  EXPECT_EQ(copy, kA);
  EXPECT_FALSE(copy.Is(kB));
  EXPECT_NE(kA, kB);
  EXPECT_EQ(kA.message(), kB.message());
}

TEST(Error, EndOfInputValuesAreSharedAndDistinct) {
  EXPECT_EQ(ErrEOF().message(), "EOF");
  EXPECT_EQ(ErrUnexpectedEOF().message(), "unexpected EOF");
  EXPECT_TRUE(ErrUnexpectedEOF().Wrap("read patch").Is(ErrUnexpectedEOF()));
  // A new error with the same text gets its own representation, so it is not the shared value.
  EXPECT_FALSE(Error("unexpected EOF").Is(ErrUnexpectedEOF()));
  EXPECT_FALSE(ErrEOF().Is(ErrUnexpectedEOF()));
}

TEST(Error, WrapKeepsCauseAndPrefixesText) {
  static const Error kRoot("no such file");
  Error outer = kRoot.Wrap("read key").Wrap("options");
  EXPECT_EQ(outer.message(), "options: read key: no such file");
  EXPECT_TRUE(outer.Is(kRoot));
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "read key: no such file");
  // Is only follows causes downward, so the root does not find the outer error that wraps it.
  EXPECT_FALSE(kRoot.Is(outer));
}

TEST(Error, PayloadIsReachedByCheckedCastThroughWraps) {
  Error e("status 404", std::make_shared<HttpStatus>(404));
  Error wrapped = e.Wrap("lookup release");
  ASSERT_NE(wrapped.As<HttpStatus>(), nullptr);
  EXPECT_EQ(wrapped.As<HttpStatus>()->code, 404);
  // As uses dynamic_cast, so a payload of another Payload subtype yields nullptr.
  EXPECT_EQ(wrapped.As<Other>(), nullptr);
  EXPECT_EQ(Error("plain").As<HttpStatus>(), nullptr);
}

Result<int> Half(int n) {
  if (n % 2) return Fail("odd");
  return n / 2;
}
Result<int> Quarter(int n) {
  ARV_TRY(int h, Half(n));
  ARV_TRY(int q, Half(h));
  return q;
}
Status CheckEven(int n) {
  ARV_CHECK(Half(n));
  return {};
}

TEST(Error, TryAndCheckPropagate) {
  EXPECT_EQ(Quarter(8).value(), 2);
  // 6 halves to 3, then Half(3) fails, so Quarter returns the inner error unchanged.
  EXPECT_EQ(Quarter(6).error().message(), "odd");
  EXPECT_TRUE(CheckEven(4).has_value());
  EXPECT_FALSE(CheckEven(3).has_value());
}

}  // namespace
}  // namespace base
