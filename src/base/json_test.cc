#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(JSON, AppendJSONString) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"q\"\\\n\t\x01\xE2\x80\xA8\xff", R"("q\"\\\n\t\u0001\u2028\ufffd")"},
      {"a\"b\\c<d>&\n\x01", R"("a\"b\\c\u003cd\u003e\u0026\n\u0001")"},
      {"\xe2\x80\xa8 ok \xc3\xa9 bad \xff", R"("\u2028 ok )" "\xc3\xa9" R"( bad \ufffd")"},
      {"\r\x1f\x7f \xe2\x80\xa9 \xf0\x9f\x98\x80", R"("\r\u001f)" "\x7f" R"( \u2029 )" "\xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays as it is
      // Each byte that is not UTF-8 is replaced on its own.
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xc0\xafx", R"("\ufffd\ufffdx")"},
      {"\xf8\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      // Longer texts, with the special character early, late and at a word boundary.
      {"plain text of some length & more", R"("plain text of some length \u0026 more")"},
      {"abcdefgh<ijklmnop", R"("abcdefgh\u003cijklmnop")"},
      {"abcdefghijklmnopqrstuvw\n", R"("abcdefghijklmnopqrstuvw\n")"},
      {"abcdefghijklmno\xc3\xa9", "\"abcdefghijklmno\xc3\xa9\""},
      {"abcdefghijklmn\xc3", R"("abcdefghijklmn\ufffd")"},
  };
  for (const Case& c : cases) {
    std::string out = "x";  // appended after what is there
    AppendJSONString(out, c.in);
    EXPECT_EQ(out, "x" + c.want) << c.in;
  }
}

}  // namespace
}  // namespace base
