// base::Quote against the Go toolchain's quoting (tests/quote/quote.go): every code point alone,
// then generated texts that mix characters of all kinds with bytes that are not UTF-8. Characters
// that the toolchain's Unicode tables are too old to know (assigned in a later version, by the
// database's DerivedAge.txt) are left out of the comparison.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "platform/platform.h"
#include "testsupport/files.h"

namespace {

std::string Encode(char32_t r) {
  std::string s;
  base::AppendRune(s, r);
  return s;
}

// Version as major * 100 + minor.
int Version(const std::string& text) {
  int major = 0, minor = 0;
  std::sscanf(text.c_str(), "%d.%d", &major, &minor);
  return major * 100 + minor;
}

// The version in which each code point was assigned; 0 for unassigned ones.
std::vector<int> Ages() {
  std::vector<int> age(0x110000, 0);
  std::ifstream in(DERIVED_AGE_TXT);
  EXPECT_TRUE(in) << DERIVED_AGE_TXT;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    unsigned lo = 0, hi = 0;
    char ver[16] = {};
    if (std::sscanf(line.c_str(), "%x..%x ; %15s", &lo, &hi, ver) != 3) {
      if (std::sscanf(line.c_str(), "%x ; %15s", &lo, ver) != 2) continue;
      hi = lo;
    }
    for (unsigned c = lo; c <= hi && c < age.size(); ++c) age[c] = Version(ver);
  }
  return age;
}

// Characters worth a close look: spaces, format characters, controls, separators, tags,
// private use, non-characters and their printable neighbours.
const char32_t kSpecial[] = {0x00A0,  0x00AD,   0x034F,   0x061C,  0x115F,  0x1680,  0x180E,  0x200B,  0x200D,  0x200E,
                             0x200F,  0x2028,   0x2029,   0x202A,  0x202F,  0x205F,  0x2060,  0x2064,  0x2066,  0x206F,
                             0x3000,  0x3164,   0xD7FF,   0xE000,  0xF8FF,  0xFDD0,  0xFEFF,  0xFFF9,  0xFFFC,  0xFFFD,
                             0xFFFE,  0xFFFF,   0x110BD,  0x1BCA0, 0x1D173, 0x1F600, 0xE0001, 0xE0020, 0xE007F, 0xE0100,
                             0xF0000, 0x10FFFD, 0x10FFFF, 0x0085,  0x009F,  0x007F,  0x0000,  0x001B,  '"',     '\\',
                             '\a',    '\b',     '\f',     '\n',    '\r',    '\t',    '\v'};

// Byte runs that are not UTF-8: stray continuation bytes, overlong forms, encoded surrogates,
// values past U+10FFFF, lead bytes that cannot start a character, cut-off sequences.
const char* const kBroken[] = {
    "\x80",         "\xbf",         "\xc0\xaf",         "\xc1\x81",     "\xe0\x80\xaf",
    "\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80",     "\xf8\x88\x80\x80\x80",
    "\xfe",         "\xff",         "\xe2\x82",         "\xf0\x9f\x98", "\xc3"};

class QuoteAgainstGo : public ::testing::Test {
 protected:
  // The reference's quoting of each text, and its Unicode version.
  std::vector<std::string> Reference(const std::vector<std::string>& texts, int* version) {
    std::string input;
    for (const std::string& t : texts) input += base::Hex(t) + "\n";
    dir_.Write("in", input);
    auto done = platform::Run({.path = "/bin/sh",
                               .args = {"-c", "exec \"$0\" < \"$1\"", QUOTE_REF, dir_.Join("in")},
                               .output = platform::Output::kStdout});
    EXPECT_TRUE(done) << done.error().message();
    if (!done) return {};
    EXPECT_TRUE(done->status.Success()) << done->status.String();
    std::vector<std::string> lines;
    std::istringstream out(done->output);
    std::string first;
    std::getline(out, first);
    *version = Version(first);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), texts.size());
    return lines;
  }

  // Whether every character of the text is one the reference's tables know as assigned or
  // unassigned alike (not one assigned after its version).
  bool Comparable(const std::string& text, int version) {
    for (size_t i = 0; i < text.size();) {
      base::Rune r = base::DecodeRune(text, i);
      if (!r.Invalid() && ages_[r.code] > version) return false;
      i += r.len;
    }
    return true;
  }

  void Compare(const std::vector<std::string>& texts, size_t* compared) {
    int version = 0;
    std::vector<std::string> want = Reference(texts, &version);
    ASSERT_EQ(want.size(), texts.size());
    ASSERT_GE(version, 1300);
    int shown = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (!Comparable(texts[i], version)) continue;
      ++*compared;
      std::string got = base::Quote(texts[i]);
      if (got != want[i] && shown++ < 20)
        ADD_FAILURE() << "text " << base::Hex(texts[i]) << ": got " << got << ", want " << want[i];
    }
    EXPECT_EQ(shown, 0) << "texts that differ";
  }

  std::vector<int> ages_ = Ages();
  testsupport::TempDir dir_{"arvolen-quote"};
};

TEST_F(QuoteAgainstGo, EveryCodePoint) {
  std::vector<std::string> texts;
  for (char32_t r = 0; r < 0x110000; ++r) {
    if (r >= 0xD800 && r < 0xE000) continue;  // surrogates have no UTF-8 form
    texts.push_back(Encode(r));
  }
  size_t compared = 0;
  Compare(texts, &compared);
  // All but the characters assigned after the reference's tables were made.
  EXPECT_GT(compared, texts.size() * 99 / 100);
}

TEST_F(QuoteAgainstGo, GeneratedTexts) {
  std::mt19937_64 rng(1609);
  std::vector<std::string> texts;
  for (int n = 0; n < 20000; ++n) {
    std::string t;
    for (size_t pieces = rng() % 10; pieces > 0; --pieces) {
      switch (rng() % 7) {
        case 0: t += static_cast<char>(0x20 + rng() % 0x5F); break;  // printable ASCII
        case 1: t += static_cast<char>(rng() % 0x20); break;         // C0 control
        case 2: t += Encode(kSpecial[rng() % std::size(kSpecial)]); break;
        case 3: t += kBroken[rng() % std::size(kBroken)]; break;
        case 4: {
          char32_t r = 0x80 + rng() % (0x10000 - 0x80);
          t += r >= 0xD800 && r < 0xE000 ? "\xed\xa0\x80" : Encode(r);
          break;
        }
        case 5: t += Encode(0x10000 + rng() % 0x100000); break;
        default: t += static_cast<char>(0x80 + rng() % 0x80); break;  // a lone high byte
      }
    }
    texts.push_back(std::move(t));
  }
  size_t compared = 0;
  Compare(texts, &compared);
  EXPECT_GT(compared, texts.size() * 9 / 10);
}

}  // namespace
