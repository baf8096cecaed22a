/*
 * Checks schemaFromType kind by kind, and the tag handling of a record, by comparing each schema's
 * CompactJSON text with the expected JSON. The local types cover the order in which kinds are
 * tried: a type's own schema first, then points in time, then field lists.
 */
#include "lib/jsonschema/jsonschema.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <complex>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/jsonschema/tojson.h"

namespace jsonschema {
namespace {

// An enumeration is an "integer" whatever its underlying type.
enum Color : int32_t { kRed };

// A type with its own schema.
struct Stamp {
  // Called on a default-constructed Stamp. A Schemer wins before any other kind, also when reached
  // through an optional or a pointer.
  Schema JSONSchema() const {
    Schema s;
    s.Type = {"string"};
    return s;
  }
};

// Points in time of the program's own kind: derived from the system clock's, or converting to it.
struct Moment : std::chrono::system_clock::time_point {};
// Converts implicitly, so std::is_convertible holds and the type counts as a point in time.
struct Deadline {
  operator std::chrono::system_clock::time_point() const { return {}; }  // NOLINT: converts on purpose
};
// A record that converts to a point in time is a point in time, fields or not.
struct Dated {
  int Day = 0;
  operator std::chrono::system_clock::time_point() const { return {}; }  // NOLINT: converts on purpose
  // Points in time are tried before field lists, so this list never shows in Dated's schema.
  static constexpr auto Fields() { return Record("Dated", Field("Day", &Dated::Day, "day")); }
};
// Converts only explicitly: not a point in time.
struct Explicit {
  // With only an explicit conversion, is_convertible is false. Having no field list either, it
  // falls through to the empty schema.
  explicit operator std::chrono::system_clock::time_point() const { return {}; }
};

struct Inner {
  bool On = false;
  static constexpr auto Fields() { return Record("Inner", Field("On", &Inner::On, "on")); }
};

// Each field exercises one tag rule, and the expected schema in RecordFollowsTags lists them by
// key.
struct Tagged {
  std::map<std::string, std::string> Tags;
  int Hidden = 0;
  std::string Plain;
  int64_t Count = 0;
  Color Shade = kRed;
  std::optional<Stamp> When;
  Stamp* WhenPtr = nullptr;
  std::vector<Inner> Inners;
  std::string First;
  int Second = 0;  // same key as First: replaces it

  static constexpr auto Fields() {
    using R = Tagged;
    // The option "string" turns Count and Shade into strings. WhenPtr's tag has an empty key part,
    // so its own name is the key.
    return Record("Tagged", Field("Tags", &R::Tags, "tags"), Field("Hidden", &R::Hidden, "-"),
                  Field("Plain", &R::Plain), Field("Count", &R::Count, "count,omitempty,string"),
                  Field("Shade", &R::Shade, "shade,string"), Field("When", &R::When, "when,omitempty"),
                  Field("WhenPtr", &R::WhenPtr, ",omitempty"), Field("Inners", &R::Inners, "inners"),
                  Field("First", &R::First, "dup"), Field("Second", &R::Second, "dup"));
  }
};

// Writes the schema of T as compact JSON so it compares as a string.
template <typename T>
std::string SchemaOf() {
  return CompactJSON(schemaFromType<T>());
}

// const on string_view is stripped before the kinds are tried, and vector<bool> uses its
// value_type. The elements of vector<const int*> are pointers, which take the integer schema. A
// map's value type never appears, and std::function and std::less<> are classes without a field
// list.
TEST(SchemaFromType, ByKind) {
  struct Case {
    const char* kind;
    std::string got;
    const char* want;
  } cases[] = {
      {"bool", SchemaOf<bool>(), R"({"type":["boolean"]})"},
      {"int8", SchemaOf<int8_t>(), R"({"type":["integer"]})"},
      {"uint16", SchemaOf<uint16_t>(), R"({"type":["integer"]})"},
      {"int32", SchemaOf<int32_t>(), R"({"type":["integer"]})"},
      {"uint64", SchemaOf<uint64_t>(), R"({"type":["integer"]})"},
      {"enum", SchemaOf<Color>(), R"({"type":["integer"]})"},
      {"float", SchemaOf<float>(), R"({"type":["number"]})"},
      {"double", SchemaOf<double>(), R"({"type":["number"]})"},
      {"complex", SchemaOf<std::complex<double>>(), R"({"type":["number"]})"},
      {"string", SchemaOf<std::string>(), R"({"type":["string"]})"},
      {"string_view", SchemaOf<const std::string_view>(), R"({"type":["string"]})"},
      {"vector", SchemaOf<std::vector<int>>(), R"({"type":["array"],"items":{"type":["integer"]}})"},
      {"C array", SchemaOf<double[3]>(), R"({"type":["array"],"items":{"type":["number"]}})"},
      {"std::array", SchemaOf<std::array<bool, 2>>(), R"({"type":["array"],"items":{"type":["boolean"]}})"},
      {"list of lists", SchemaOf<std::list<std::vector<std::string>>>(),
       R"({"type":["array"],"items":{"type":["array"],"items":{"type":["string"]}}})"},
      {"map", SchemaOf<std::map<std::string, int>>(), R"({"type":["object","null"]})"},
      {"unordered_map", SchemaOf<std::unordered_map<std::string, Inner>>(), R"({"type":["object","null"]})"},
      {"optional", SchemaOf<std::optional<int>>(), R"({"type":["integer"]})"},
      {"pointer", SchemaOf<const std::string*>(), R"({"type":["string"]})"},
      {"unique_ptr", SchemaOf<std::unique_ptr<bool>>(), R"({"type":["boolean"]})"},
      {"shared_ptr to record", SchemaOf<std::shared_ptr<Inner>>(),
       R"({"type":["object"],"properties":{"on":{"type":["boolean"]}},"additionalProperties":false})"},
      {"vector<bool>", SchemaOf<std::vector<bool>>(), R"({"type":["array"],"items":{"type":["boolean"]}})"},
      {"list of vector<bool>", SchemaOf<std::list<std::vector<bool>>>(),
       R"({"type":["array"],"items":{"type":["array"],"items":{"type":["boolean"]}}})"},
      {"vector<const int*>", SchemaOf<std::vector<const int*>>(), R"({"type":["array"],"items":{"type":["integer"]}})"},
      {"time_point", SchemaOf<std::chrono::system_clock::time_point>(), R"({"type":["string"]})"},
      {"time_point of seconds", SchemaOf<std::chrono::sys_seconds>(), R"({"type":["string"]})"},
      {"derived from time_point", SchemaOf<Moment>(), R"({"type":["string"]})"},
      {"converts to time_point", SchemaOf<Deadline>(), R"({"type":["string"]})"},
      {"record converting to time_point", SchemaOf<Dated>(), R"({"type":["string"]})"},
      {"optional derived time_point", SchemaOf<std::optional<Moment>>(), R"({"type":["string"]})"},
      {"explicit conversion only", SchemaOf<Explicit>(), "{}"},
      {"Schemer", SchemaOf<Stamp>(), R"({"type":["string"]})"},
      {"pointer to Schemer", SchemaOf<Stamp*>(), R"({"type":["string"]})"},
      {"void*", SchemaOf<void*>(), "{}"},
      {"function", SchemaOf<std::function<void()>>(), "{}"},
      {"class without fields", SchemaOf<std::less<>>(), "{}"},
  };
  // The kind label names the failing case.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.kind;
}

TEST(SchemaFromType, RecordFollowsTags) {
  // Properties come out in key order because Properties is a std::map. Second replaces First under
  // "dup" as a later assignment to the same key, leaving an integer.
  EXPECT_EQ(CompactJSON(New(Tagged{})),
            R"({"type":["object"],"properties":{)"
            R"("Plain":{"type":["string"]},)"    // untagged: its own name
            R"("WhenPtr":{"type":["string"]},)"  // empty key part: its own name
            R"("count":{"type":["string"]},)"    // option "string"
            R"("dup":{"type":["integer"]},)"     // the later field wins
            R"("inners":{"type":["array"],"items":{"type":["object"],)"
            R"("properties":{"on":{"type":["boolean"]}},"additionalProperties":false}},)"
            R"("shade":{"type":["string"]},)"
            R"("tags":{"type":["object","null"]},)"  // "-" has no property
            R"("when":{"type":["string"]}},)"
            R"("additionalProperties":false})");
}

// Splits tags into key and options and checks option matching, which needs a whole option between
// commas.
TEST(Tags, ParseContainsAndKey) {
  struct Case {
    const char* tag;
    const char* name;
    const char* options;
    bool omitempty;
  } cases[] = {
      {"", "", "", false},
      {"name", "name", "", false},
      {"name,omitempty", "name", "omitempty", true},
      {",omitempty", "", "omitempty", true},
      {"n,string,omitempty", "n", "string,omitempty", true},
      {"n,omitemptyx", "n", "omitemptyx", false},
      {"n,,omitempty", "n", ",omitempty", true},
      {"-", "-", "", false},
      {"-,", "-", "", false},
  };
  // "n,omitemptyx" does not match, because an option must equal the text. In "n,,omitempty" the
  // empty first option is skipped and the second matches. "-," leaves empty options.
  for (const auto& c : cases) {
    auto [name, opts] = ParseTag(c.tag);
    EXPECT_EQ(name, c.name) << c.tag;
    EXPECT_EQ(opts.text, c.options) << c.tag;
    EXPECT_EQ(opts.Contains("omitempty"), c.omitempty) << c.tag;
  }
  // Empty options hold no option at all, not even an empty one, because the loop never runs.
  EXPECT_FALSE(tagOptions{}.Contains(""));
  // With no key part, whether the tag is empty or holds only options, the key falls back to the
  // field's name.
  EXPECT_EQ(FieldKey(Field("Plain", &Tagged::Plain)), "Plain");
  EXPECT_EQ(FieldKey(Field("Plain", &Tagged::Plain, ",string")), "Plain");
  EXPECT_EQ(FieldKey(Field("Plain", &Tagged::Plain, "p,string")), "p");
}

}  // namespace
}  // namespace jsonschema
