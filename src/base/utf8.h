// Decoding UTF-8 one character at a time, and which characters can be printed. Pure functions over
// constant tables: any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// What a byte that does not start a valid sequence decodes to: U+FFFD.
inline constexpr char32_t kRuneError = 0xFFFD;

// One decoded character and the number of bytes it took.
struct Rune {
  char32_t code;
  size_t len;
  // A byte that is not UTF-8, as opposed to a U+FFFD written out (which takes three bytes).
  bool Invalid() const { return code == kRuneError && len == 1; }
};

// Decodes the character that starts at s[i] (i below s.size()). Overlong forms, surrogates,
// values above U+10FFFF and cut-off sequences are not UTF-8: they give kRuneError of length 1, so
// a caller moves on by one byte.
Rune DecodeRune(std::string_view s, size_t i = 0);

// s with every ill-formed sequence replaced by one U+FFFD per maximal subpart, the practice that
// Unicode recommends (chapter 3, "U+FFFD Substitution of Maximal Subparts"): a lead byte followed
// by the bytes that could still have completed it is one replacement, and so is each byte that can
// start nothing ("\xe2\x82x" gives U+FFFD x, "\xc0\x80" two U+FFFD). Valid text comes back as it was.
std::string ToValidUTF8(std::string_view s);

// Appends the UTF-8 form of r (a code point of at most U+10FFFF).
void AppendRune(std::string& out, char32_t r);

// Whether a character can be printed: a letter, mark, number, punctuation or symbol by the Unicode
// Character Database's general categories (L, M, N, P, S), or the ASCII space. Controls, format
// characters, other spaces and separators, surrogates, private use and unassigned code points
// cannot.
bool IsPrint(char32_t r);

}  // namespace base
