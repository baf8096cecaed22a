#include "lib/services/services.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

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
  for (const auto& c : cases) EXPECT_EQ(re2::RE2::PartialMatch(c.text, identRegex()), c.match) << c.text;
}

TEST(Services, SlugreFindsRunsOfOtherCharacters) {
  ASSERT_TRUE(Init());
  struct Case {
    const char* text;
    const char* stripped;
  } cases[] = {
      {"My App_2-x", "My App_2-x"},
      {"v1.2/beta!", "v12beta"},
      {"caf\xC3\xA9 \t\\go", "caf go"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    re2::RE2::GlobalReplace(&s, slugre(), "");
    EXPECT_EQ(s, c.stripped) << c.text;
  }
}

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
