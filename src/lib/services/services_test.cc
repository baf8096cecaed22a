/*
 * Checks the identifier pattern for whole-text matches and the slug pattern on valid and invalid
 * UTF-8. The slug pattern is also compared with the same pattern compiled in RE2's UTF-8 mode over
 * random texts. Each test calls Init first.
 */
#include "lib/services/services.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

namespace services {
namespace {

TEST(Services, IdentRegexMatchesWholeIdentifiersOnly) {
  ASSERT_TRUE(Init());
  struct Case {
    const char* text;
    bool match;
  } cases[] = {
      {"my-app_1.2", true}, {"a", true},    {"...", true},    {"", false},      {" ", false},
      {"my app", false},    {"a/b", false}, {"app\n", false}, {"\napp", false}, {"\xC3\xA9", false},
  };
  // PartialMatch is used, but the ^ and $ anchors still force the whole text. $ matches only at
  // the end of text, not before a final newline, so "app\n" fails.
  for (const auto& c : cases) EXPECT_EQ(re2::RE2::PartialMatch(c.text, identRegex()), c.match) << c.text;
}

TEST(Services, SlugreFindsRunsOfOtherCharacters) {
  ASSERT_TRUE(Init());
  struct Case {
    std::string text;
    const char* stripped;
    const char* marked;  // each match replaced by "#"
  } cases[] = {
      {"My App_2-x", "My App_2-x", "#M#y# #A#p#p#_#2#-#x#"},
      {"v1.2/beta!", "v12beta", "#v#1#2#b#e#t#a#"},
      {"caf\xC3\xA9 \t\\go", "caf go", "#c#a#f# #g#o#"},
      {"", "", "#"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "", "#"},  // two-, three- and four-byte characters
      {"a\xE4\xB8\xAD"
       "b\xC3\xA9",
       "ab", "#a#b#"},
      // Bytes that are not UTF-8 are none of the characters kept either.
      {"a\xff"
       "b\xc3"
       "c",
       "abc", "#a#b#c#"},
      {"\xff", "", "#"},
      {"x\xE2\x82", "x", "#x#"},                      // a character cut off
      {"x\xC3\xA9\xff\xE2\x82\xAC-", "x-", "#x#-#"},  // valid and invalid in one run
      {"\xed\xa0\x80z\xc0\xaf", "z", "#z#"},          // a surrogate, an overlong slash
      {std::string("n\0ul", 4), "nul", "#n#u#l#"},
  };
  // The pattern also matches empty text, so "#" marks every position. A matched run becomes one
  // "#", no empty match is taken right after it, and empty text gives a single "#"; for example
  // "v1.2" starts "#v#1#2".
  for (const auto& c : cases) {
    std::string s = c.text;
    re2::RE2::GlobalReplace(&s, slugre(), "");
    EXPECT_EQ(s, c.stripped) << c.text;
    s = c.text;
    re2::RE2::GlobalReplace(&s, slugre(), "#");
    EXPECT_EQ(s, c.marked) << c.text;
  }
}

// On valid UTF-8, slugre finds what the same pattern finds in RE2's UTF-8 mode, for any replacement.
TEST(Services, SlugreOnValidTextMatchesAsInUTF8Mode) {
  ASSERT_TRUE(Init());
  // The same pattern with default options, that is UTF-8 mode, serves as the reference.
  const re2::RE2 utf8(slugre().pattern());
  ASSERT_TRUE(utf8.ok());
  // ASCII characters from both sides of the class plus several multi-byte UTF-8 characters, so any
  // joining of them stays valid UTF-8.
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           "0",
                                           "_",
                                           "-",
                                           " ",
                                           "\t",
                                           ".",
                                           "\n",
                                           "\\",
                                           "\x7f",
                                           "\xC2\x80",
                                           "\xC3\xA9",
                                           "\xDF\xBF",
                                           "\xE0\xA0\x80",
                                           "\xE4\xB8\xAD",
                                           "\xEF\xBF\xBD",
                                           "\xF0\x9F\x98\x80",
                                           "\xF4\x8F\xBF\xBF"};
  // A fixed seed, so every run checks the same 3000 texts.
  std::mt19937 rng(7);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    // Zero to eleven pieces; zero gives the empty text.
    for (size_t len = rng() % 12; len > 0; --len) text += pieces[rng() % pieces.size()];
    // Replacements of zero, one and several bytes.
    for (const char* with : {"", "#", "\xC3\xA9"}) {
      std::string bytes = text, chars = text;
      re2::RE2::GlobalReplace(&bytes, slugre(), with);
      re2::RE2::GlobalReplace(&chars, utf8, with);
      ASSERT_EQ(bytes, chars) << text << " with " << with;
    }
    // Replaced texts can agree even when match boundaries differ, so the first match's position
    // and length are compared too.
    re2::StringPiece ma, mb;  // the first match of each, as offsets into the text
    ASSERT_EQ(slugre().Match(text, 0, text.size(), re2::RE2::UNANCHORED, &ma, 1),
              utf8.Match(text, 0, text.size(), re2::RE2::UNANCHORED, &mb, 1));
    // Both StringPieces point into text, so subtracting its start gives comparable offsets.
    EXPECT_EQ(ma.data() - text.data(), mb.data() - text.data()) << text;
    EXPECT_EQ(ma.size(), mb.size()) << text;
  }
}

// Compares the whole map, so an added, dropped or altered prefix entry fails.
TEST(Services, InvalidSIDMessages) {
  ASSERT_TRUE(Init());
  EXPECT_EQ(invalidSIDMsg(), (std::map<std::string, std::string>{
                                 {"app", "Invalid application ID '%s'. It does not start with prefix 'app'."},
                                 {"rel", "Invalid release ID '%s'. It does not start with prefix 'rel'."},
                                 {"asst", "Invalid asset ID '%s'. It does not start with prefix 'asst'."},
                             }));
}

}  // namespace
}  // namespace services
