/*
 * Checks the CR LF rewriting, that parse errors are the library's own, and that both built-ins
 * render after Init.
 */
#include "lib/mail/mailtemplate/mailtemplate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kainjow/mustache.hpp>

namespace mailtemplate {
namespace {

using ::testing::HasSubstr;

// A CR already before a line feed stays, so "a\r\nb" gains a second CR. A lone CR is untouched,
// and empty text renders empty.
TEST(MailTemplate, LineFeedsBecomeCRLF) {
  struct Case {
    const char* text;
    const char* rendered;
  } cases[] = {
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\r\nb"},
      {"\n\n", "\r\n\r\n"},
      {"a\rb", "a\rb"},
      {"{{Token}}\nend\n", "t<&>\r\nend\r\n"},  // values go in unescaped
      {"", ""},
  };
  for (const auto& c : cases) {
    auto t = New(c.text);
    ASSERT_TRUE(t) << c.text;
    auto out = t->Render({{"Token", "t<&>"}});
    ASSERT_TRUE(out) << c.text;
    EXPECT_EQ(*out, c.rendered) << c.text;
  }
}

TEST(MailTemplate, ParseErrorIsTheLibrarysOwn) {
  for (const char* text : {"{{#Token}}x", "{{Token}", "a {{/x}}"}) {
    auto t = New(text);
    ASSERT_FALSE(t) << text;
    // Parsing the same text directly with the library must give the identical message.
    EXPECT_EQ(t.error().message(), kainjow::mustache::mustache(text).error_message()) << text;
  }
}

TEST(MailTemplate, BuiltinsRender) {
  ASSERT_TRUE(Init());
  auto reset = ForgotPassword().Render({{"Token", "tok_123"}});
  ASSERT_TRUE(reset);
  EXPECT_THAT(*reset, HasSubstr("\r\nhttps://arvolen.dev/password/reset/tok_123\r\n"));
  // Any line feed not preceded by a CR would match, so this shows every line end became CR LF.
  EXPECT_THAT(*reset, ::testing::Not(::testing::ContainsRegex("[^\r]\n")));
  auto welcome = Welcome().Render({});
  ASSERT_TRUE(welcome);
  EXPECT_THAT(*welcome, HasSubstr("signing up"));
  EXPECT_EQ(welcome->find("{{"), std::string::npos);
}

}  // namespace
}  // namespace mailtemplate
