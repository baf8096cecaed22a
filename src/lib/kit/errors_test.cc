/*
 * Tests reading, refusing, writing and formatting the error body, and a write-then-read round
 * trip.
 */
#include "lib/kit/errors.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

// A missing, null or empty errors key, or a null body, all read as no errors; a null message or
// metadata reads as empty; unknown keys are skipped, even ones holding out-of-range numbers or
// invalid text.
TEST(ErrorResponse, Reads) {
  struct Case {
    const char* body;
    std::vector<Error> want;
  } cases[] = {
      {R"({"errors":[{"message":"m"}]})", {{"m", {}}}},
      {R"({"errors":[{"message":"a","metadata":{"y":"2","x":"1"}},{"message":"b","extra":1}]})",
       {{"a", {{"x", "1"}, {"y", "2"}}}, {"b", {}}}},
      {R"({"other":1})", {}},
      {R"({"errors":null})", {}},
      {R"({"errors":[]})", {}},
      {R"({"errors":[{"message":null,"metadata":null}]})", {{"", {}}}},
      {" null ", {}},
      // Keys the records lack are not interpreted, whatever they hold.
      {R"({"code":1e999,"errors":[{"message":"m","n":-1e999,"metadata":{"k":"v"}}]})", {{"m", {{"k", "v"}}}}},
      {"{\"trace\":\"\xff\\ud800\",\"errors\":[{\"message\":\"m\"}]}", {{"m", {}}}},
  };
  for (const auto& c : cases) {
    auto r = UnmarshalErrorResponse(c.body);
    ASSERT_TRUE(r) << c.body << ": " << r.error().message();
    EXPECT_EQ(r->Errors, c.want) << c.body;
  }
}

// Each body must fail: empty text, non-JSON, other top-level shapes, a non-text message or
// metadata value, trailing text, and an item that is not a record.
TEST(ErrorResponse, RefusesOtherShapes) {
  for (const char* body : {"", "<html>oops</html>", "[]", R"("x")", R"({"errors":{}})", R"({"errors":[{"message":1}]})",
                           R"({"errors":[{"metadata":{"k":1}}]})", R"({"errors":[]} trailing)", R"({"errors":[3]})"}) {
    EXPECT_FALSE(UnmarshalErrorResponse(body)) << body;
  }
}

// Metadata is written and formatted in ascending key order, whatever order it was built in; an
// empty response still writes the errors array.
TEST(ErrorResponse, WritesAndFormats) {
  ErrorResponse r{{{"m", {}}, {"n", {{"k", "v"}, {"a", "b"}}}}};
  EXPECT_EQ(MarshalJSON(r), R"({"errors":[{"message":"m"},{"message":"n","metadata":{"a":"b","k":"v"}}]})");
  EXPECT_EQ(MarshalJSON({}), R"({"errors":[]})");
  EXPECT_EQ(FormatErrors(r.Errors), "[{m map[]} {n map[a:b k:v]}]");
  EXPECT_EQ(FormatErrors({}), "[]");
  auto back = UnmarshalErrorResponse(MarshalJSON(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Errors, r.Errors);
}

}  // namespace
}  // namespace kit
