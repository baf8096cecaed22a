#include "lib/jsonschema/tojson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/jsonschema/jsonschema.h"

namespace jsonschema {
namespace {

// An enumeration with a JSON form of its own, found by argument-dependent lookup.
enum Level : int32_t { kLow, kHigh };
std::string MarshalJSON(Level v) { return v == kLow ? R"("low")" : R"("high")"; }

enum Plain : uint8_t { kZero, kOne };

struct Leaf {
  std::string Name;
  static constexpr auto Fields() { return Record("Leaf", Field("Name", &Leaf::Name, "name")); }
};

struct Every {
  std::string Text;
  int64_t Number = 0;
  bool Flag = false;
  Level L = kLow;
  Plain P = kZero;
  std::vector<std::string> List;
  std::map<std::string, std::string> Map;
  std::optional<std::map<std::string, std::string>> OptMap;
  std::shared_ptr<const Leaf> Ref;
  Leaf Child;
  int Skipped = 7;

  static constexpr auto Fields() {
    using R = Every;
    return Record("Every", Field("Text", &R::Text, "text,omitempty"), Field("Number", &R::Number, "n,omitempty"),
                  Field("Flag", &R::Flag, "flag,omitempty"), Field("L", &R::L, "l,omitempty"),
                  Field("P", &R::P, "p,omitempty"), Field("List", &R::List, "list,omitempty"),
                  Field("Map", &R::Map, "map,omitempty"), Field("OptMap", &R::OptMap, "opt,omitempty"),
                  Field("Ref", &R::Ref, "ref,omitempty"), Field("Child", &R::Child, "child,omitempty"),
                  Field("Skipped", &R::Skipped, "-"));
  }
};

// The same fields, never left out.
struct Always {
  int64_t Number = 0;
  bool Flag = false;
  Level L = kLow;
  Plain P = kZero;
  std::vector<std::string> List;
  std::map<std::string, std::string> Map;
  std::optional<std::map<std::string, std::string>> OptMap;
  std::shared_ptr<const Leaf> Ref;
  double Real = 0;

  static constexpr auto Fields() {
    using R = Always;
    return Record("Always", Field("Number", &R::Number, "n,string"), Field("Flag", &R::Flag, "flag,string"),
                  Field("L", &R::L, "l,string"), Field("P", &R::P), Field("List", &R::List, "list"),
                  Field("Map", &R::Map, "map"), Field("OptMap", &R::OptMap, "opt"), Field("Ref", &R::Ref, "ref"),
                  Field("Real", &R::Real, "real"));
  }
};

TEST(ToJSON, OmitemptyLeavesOutTheEmptyOfEachKind) {
  EXPECT_EQ(CompactJSON(Every{}), R"({"child":{"name":""}})");  // a record is never empty
  Every e;
  e.Text = "t";
  e.Number = -3;
  e.Flag = true;
  e.L = kHigh;
  e.P = kOne;
  e.List = {"a"};
  e.Map = {{"b", "2"}, {"a", "1"}};
  e.OptMap.emplace();  // there, though empty
  e.Ref = std::make_shared<const Leaf>(Leaf{"r"});
  EXPECT_EQ(CompactJSON(e), R"({"text":"t","n":-3,"flag":true,"l":"high","p":1,"list":["a"],)"
                            R"("map":{"a":"1","b":"2"},"opt":{},"ref":{"name":"r"},"child":{"name":""}})");
}

TEST(ToJSON, EmptyValuesWithoutOmitempty) {
  // An empty bare map and absent references are null; ",string" quotes numbers and booleans only.
  EXPECT_EQ(CompactJSON(Always{}), R"({"n":"0","flag":"false","l":"low","P":0,"list":[],"map":null,)"
                                   R"("opt":null,"ref":null,"real":0.0})");
  Always a;
  a.Real = std::nan("");
  a.Map = {{"k", "v"}};
  EXPECT_EQ(CompactJSON(a), R"({"n":"0","flag":"false","l":"low","P":0,"list":[],"map":{"k":"v"},)"
                            R"("opt":null,"ref":null,"real":null})");
}

TEST(ToJSON, TextIsWrittenAsValidUTF8) {
  EXPECT_EQ(CompactJSON(std::string("a\"\\\n\x01<\xff")), "\"a\\\"\\\\\\n\\u0001<\xEF\xBF\xBD\"");
}

TEST(ToJSON, SchemaWritesPresentFalseAndLeavesOutTheRest) {
  Schema s;
  EXPECT_EQ(CompactJSON(s), "{}");
  s.AdditionalProperties = false;
  EXPECT_EQ(CompactJSON(s), R"({"additionalProperties":false})");
  s.Type = {"array"};
  s.Items = std::make_shared<const Schema>();
  s.AdditionalProperties.reset();
  EXPECT_EQ(CompactJSON(s), R"({"type":["array"],"items":{}})");
}

}  // namespace
}  // namespace jsonschema
