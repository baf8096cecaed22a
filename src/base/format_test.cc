/*
 * Table tests for the text helpers. Quote is checked on ASCII escapes, invalid bytes and printable
 * and non-printable Unicode, and Hex and Unhex on a round trip and on failures. TrimSpace is
 * checked on ASCII-only trimming, and V on how numbers are laid out.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Format, Quote) {
  struct Case {
    // Views rather than strings, so a case with an embedded NUL can give its full length
    // explicitly.
    std::string_view in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string_view("nul\0", 4), R"("nul\x00")"},
      {"\x7f\x1b", R"("\x7f\x1b")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},       // printable UTF-8 stays
      {"\xff\xfe", R"("\xff\xfe")"},            // not UTF-8
      {"\xc2\x85", R"("\u0085")"},              // C1 control
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},    // surrogate is not UTF-8
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},  // private use plane
      // Spaces other than U+0020, format characters, separators and tags cannot be printed.
      {"a\xc2\xa0"
       "b",
       R"("a\u00a0b")"},
      {"\xe2\x80\x8b\xe2\x80\x8e\xe2\x80\x8f", R"("\u200b\u200e\u200f")"},
      {"\xd8\x9c\xe3\x80\x80", R"("\u061c\u3000")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xe2\x80\xa8\xef\xbb\xbf\xc2\xad", R"("\u2028\ufeff\u00ad")"},
      {"\xcd\xb8", R"("\u0378")"},  // unassigned
      // Letters, marks, numbers, punctuation and symbols can.
      {"\xe4\xb8\xad\xcc\x81\xd9\xa3\xe2\x80\x94\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd",
       "\"\xe4\xb8\xad\xcc\x81\xd9\xa3\xe2\x80\x94\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Format, HexRoundTrip) {
  EXPECT_EQ(Hex(std::string_view("\x00\x01\xab\xff", 4)), "0001abff");
  EXPECT_EQ(Hex(std::string_view()), "");
  // Upper- and lower-case digits both decode, and the leading 00 shows that a NUL byte survives.
  EXPECT_EQ(Unhex("0001ABff").value(), std::string("\x00\x01\xab\xff", 4));
  // Odd length fails, as does a non-hex character.
  EXPECT_FALSE(Unhex("abc").has_value());
  EXPECT_FALSE(Unhex("zz").has_value());
}

TEST(Format, TrimSpace) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"a", "a"},
      {"\r\n a b \t\v\f", "a b"},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // only ASCII white space
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
  };
  // A failure prints the input quoted, so invisible white space in a case stays readable.
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << Quote(c.in);
}

TEST(Format, DefaultValueForms) {
  EXPECT_EQ(V(true), "true");
  EXPECT_EQ(V(int64_t{-42}), "-42");
  EXPECT_EQ(V(uint8_t{200}), "200");
  EXPECT_EQ(V(1.5), "1.5");
  EXPECT_EQ(V(0.1), "0.1");
  EXPECT_EQ(V(100.0), "100");
  // 1e20 has exponent 20, below the threshold of 21, so it is written in full; 1e21 switches to
  // exponent form.
  EXPECT_EQ(V(1e20), "100000000000000000000");
  EXPECT_EQ(V(1e21), "1e+21");
  // 1e-05 has exponent -5, below -4, so it takes exponent form, while 0.0001 (exponent -4) does
  // not.
  EXPECT_EQ(V(0.00001), "1e-05");
  EXPECT_EQ(V(0.0001), "0.0001");
  // The sign of negative zero is kept.
  EXPECT_EQ(V(-0.0), "-0");
  EXPECT_EQ(V(1.0 / 0.0), "+Inf");
  EXPECT_EQ(V(Error("boom")), "boom");
}

}  // namespace
}  // namespace base
