/*
 * Tests that ParseAddress accepts the mailbox form and refuses other forms with a message naming
 * the problem, and that Init sets the default sender.
 */
#include "lib/mail/mail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mail {
namespace {

// Covers an empty name, tabs inside the name and among the blanks, an escaped quote and backslash,
// the atom symbols, and non-ASCII UTF-8 in the name, including angle brackets inside the quotes.
TEST(Mail, ParsesTheMailboxForm) {
  struct Case {
    const char* text;
    Address want;
  } cases[] = {
      {R"("Arvolen Team" <team@arvolen.dev>)", {"Arvolen Team", "team@arvolen.dev"}},
      {R"("" <a@b>)", {"", "a@b"}},
      {"\"Tab\tName\" \t <first.last+tag@mail.example.org>", {"Tab\tName", "first.last+tag@mail.example.org"}},
      {R"("Say \"hi\" \\ bye" <x!#$%&'*/=?^_`{|}~-@d>)", {R"(Say "hi" \ bye)", "x!#$%&'*/=?^_`{|}~-@d"}},
      {"\"J\xC3\xBCrgen <\xE2\x9C\x93>\" <j@example.com>", {"J\xC3\xBCrgen <\xE2\x9C\x93>", "j@example.com"}},
  };
  for (const auto& c : cases) {
    auto got = ParseAddress(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Each case gives a fragment of the expected message; the cases follow the parser's checks in
// order, from the name through the blanks and brackets to each side of the '@'.
TEST(Mail, RefusesOtherFormsSayingWhy) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "the display name must be in double quotes"},
      {"team@arvolen.dev", "the display name must be in double quotes"},
      {"Arvolen Team <team@arvolen.dev>", "the display name must be in double quotes"},
      {R"("Arvolen Team <team@arvolen.dev>)", "no closing double quote"},
      {R"("Arvolen Team\" <team@arvolen.dev>)", "no closing double quote"},
      {"\"A\x01\" <a@b>", "control character in the display name"},
      {"\"A\xFF\" <a@b>", "not valid UTF-8"},
      {R"("A"<a@b>)", "a blank must follow the display name"},
      {R"("A")", "a blank must follow the display name"},
      {R"("A" a@b)", "the address must be in angle brackets"},
      {R"("A"  )", "the address must be in angle brackets"},
      {R"("A" <a@b)", "no closing '>'"},
      {R"("A" <a@b> )", "text after the address: \" \""},
      {R"("A" <a@b>, "B" <c@d>)", "text after the address"},
      {R"("A" <>)", "no '@'"},
      {R"("A" <ab>)", "no '@'"},
      {R"("A" <@b>)", "empty local part"},
      {R"("A" <a@>)", "empty domain"},
      {R"("A" <.a@b>)", "misplaced dot in the local part"},
      {R"("A" <a..b@c>)", "misplaced dot in the local part"},
      {R"("A" <a@b.>)", "misplaced dot in the domain"},
      {R"("A" <a@b@c>)", "invalid character \"@\""},
      {R"("A" <a b@c>)", "invalid character \" \""},
      {R"("A" <a@[1.2.3.4]>)", "invalid character \"[\""},
      {"\"A\" <j\xC3\xBC@b>", "invalid character"},
  };
  for (const auto& c : cases) {
    auto got = ParseAddress(c.text);
    ASSERT_FALSE(got) << c.text;
    // Every error goes through Bad, so it carries the "mail: " prefix; the fragment match leaves
    // the rest of the wording free.
    EXPECT_THAT(got.error().message(), ::testing::StartsWith("mail: ")) << c.text;
    EXPECT_THAT(got.error().message(), ::testing::HasSubstr(c.error)) << c.text;
  }
}

// Init parses the built-in sender text, and the default sender then reads back as that text's name
// and address.
TEST(Mail, InitSetsTheDefaultSender) {
  ASSERT_TRUE(Init());
  EXPECT_EQ(DefaultFrom(), (Address{"Arvolen Team", "team@arvolen.dev"}));
}

}  // namespace
}  // namespace mail
