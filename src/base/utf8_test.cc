#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(UTF8, DecodeRune) {
  struct Case {
    std::string in;
    char32_t code;
    size_t len;
  } cases[] = {
      {"a", 'a', 1},
      {std::string(1, '\0'), 0, 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},  // the shortest form of each length, and the longest
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xc3\xa9tc", 0xE9, 2},          // only the first character is read
      {"\xef\xbf\xbd", kRuneError, 3},  // U+FFFD written out is valid
      // Not UTF-8: one byte of U+FFFD each.
      {"\x80", kRuneError, 1},      // a continuation byte alone
      {"\xc0\x80", kRuneError, 1},  // overlong forms
      {"\xc1\xbf", kRuneError, 1},
      {"\xe0\x9f\xbf", kRuneError, 1},
      {"\xf0\x8f\xbf\xbf", kRuneError, 1},
      {"\xed\xa0\x80", kRuneError, 1},  // surrogates
      {"\xed\xbf\xbf", kRuneError, 1},
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xf5\x80\x80\x80", kRuneError, 1},
      {"\xf8\x90\x80\x80", kRuneError, 1},  // five- and six-byte lead bytes
      {"\xfc\x80\x80\x80", kRuneError, 1},
      {"\xff", kRuneError, 1},
      {"\xe2\x82", kRuneError, 1},   // cut off at the end
      {"\xe2\x82x", kRuneError, 1},  // a continuation missing
      {"\xf0\x9f\x98", kRuneError, 1},
  };
  for (const Case& c : cases) {
    Rune r = DecodeRune(c.in);
    EXPECT_EQ(r.code, c.code) << c.in;
    EXPECT_EQ(r.len, c.len) << c.in;
    EXPECT_EQ(r.Invalid(), c.code == kRuneError && c.len == 1) << c.in;
  }
}

TEST(UTF8, DecodeRuneAtOffsetStopsAtTheEnd) {
  // The bytes after the view's end are not read, even when they would complete the character.
  std::string_view s = std::string_view("x\xe2\x82\xac", 3);
  EXPECT_EQ(DecodeRune(s, 1).len, 1u);
  EXPECT_TRUE(DecodeRune(s, 1).Invalid());
  EXPECT_EQ(DecodeRune("x\xe2\x82\xac", 1).code, U'\u20ac');
}

TEST(UTF8, AppendRuneRoundTrips) {
  for (char32_t r : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s = "x";
    AppendRune(s, r);
    Rune back = DecodeRune(s, 1);
    EXPECT_EQ(back.code, r);
    EXPECT_EQ(back.len, s.size() - 1);
  }
}

TEST(UTF8, ToValidUTF8ReplacesMaximalSubparts) {
  const std::string R = "\xef\xbf\xbd";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain \t\r\n", "plain \t\r\n"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd"},
      {"a\xff"
       "b\xc3"
       "c",
       "a" + R + "b" + R + "c"},
      {"\x80\xbf", R + R},                       // each lone continuation byte
      {"\xc0\x80", R + R},                       // a byte that starts nothing, then a continuation
      {"\xe0\x80\x80", R + R + R},               // the second byte does not fit an E0 lead
      {"\xe0\xa0", R},                           // cut off after two of three bytes: one
      {"\xe2\x82x", R + "x"},                    // a continuation missing
      {"\xed\xa0\x80", R + R + R},               // a surrogate
      {"\xed\x9f", R},                           // the part of an ED sequence that could be valid
      {"\xf0\x9f\x98", R},                       // three of four bytes
      {"\xf0\x9f\x98\xc3\xa9", R + "\xc3\xa9"},  // ... and the next character kept
      {"\xf0\x8f\xbf\xbf", R + R + R + R},       // overlong
      {"\xf4\x90\x80\x80", R + R + R + R},       // above U+10FFFF
      {"\xf4\x8f\xbf", R},
      {"\xf5\x80", R + R},
      {"\xe1\x80\xe1\x80\x80", R + "\xe1\x80\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToValidUTF8(c.in), c.want) << c.in;
}

TEST(UTF8, IsPrint) {
  struct Case {
    char32_t r;
    bool print;
  } cases[] = {
      {' ', true},      {'~', true},       {0x1F, false},     {0x7F, false},   {0x85, false},   {0xA0, false},
      {0xA1, true},     {0xAD, false},     {0xE9, true},      {0x300, true},  // a mark
      {0x378, false},   {0x61C, false},    {0x663, true},     {0x1680, false}, {0x200B, false}, {0x200E, false},
      {0x2028, false},  {0x20AC, true},    {0x3000, false},   {0x4E2D, true},  {0xD800, false}, {0xE000, false},
      {0xFEFF, false},  {0xFFFD, true},    {0xFFFF, false},   {0x10000, true}, {0x1F600, true}, {0xE0001, false},
      {0xF0000, false}, {0x10FFFF, false}, {0x110000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrint(c.r), c.print) << std::hex << uint32_t(c.r);
}

}  // namespace
}  // namespace base
