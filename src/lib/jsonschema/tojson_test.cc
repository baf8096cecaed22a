/*
 * Tests the JSON that tojson.h writes. Fixed records check how omitempty, "-", ",string", empty
 * maps, absent references, NaN and invalid UTF-8 come out through CompactJSON. A randomized test
 * drives a JSONWriter and an nlohmann ordered_json with the same calls and requires byte-identical
 * text, both compact and indented. Twin keeps its own stack of open values, pushed and popped in
 * step with each Begin and End it gives the writer.
 */
#include "lib/jsonschema/tojson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/jsonschema/jsonschema.h"

namespace jsonschema {
namespace {

// An enumeration with a JSON form of its own, found by argument-dependent lookup.
enum Level : int32_t { kLow, kHigh };
// The returned text is JSON, quotes included, so WalkJSON passes it through Parsed and the member
// comes out as the JSON string "low" or "high".
std::string MarshalJSON(Level v) { return v == kLow ? R"("low")" : R"("high")"; }

// Having no MarshalJSON, this enumeration is written as its underlying unsigned number, as "p":1
// and "P":0 show below.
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
    // A tag is the key, then options after commas; Skipped, tagged "-", never appears in the
    // output.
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
    // P has no tag, so its key is the field name itself, "P" in the expected text.
    return Record("Always", Field("Number", &R::Number, "n,string"), Field("Flag", &R::Flag, "flag,string"),
                  Field("L", &R::L, "l,string"), Field("P", &R::P), Field("List", &R::List, "list"),
                  Field("Map", &R::Map, "map"), Field("OptMap", &R::OptMap, "opt"), Field("Ref", &R::Ref, "ref"),
                  Field("Real", &R::Real, "real"));
  }
};

TEST(ToJSON, OmitemptyLeavesOutTheEmptyOfEachKind) {
  // Every other field is empty here: L is kLow, which equals Level{}, so omitempty drops it too.
  EXPECT_EQ(CompactJSON(Every{}), R"({"child":{"name":""}})");  // a record is never empty
  Every e;
  e.Text = "t";
  e.Number = -3;
  e.Flag = true;
  e.L = kHigh;
  e.P = kOne;
  e.List = {"a"};
  // Given b first, but std::map yields keys ascending, hence "a" before "b" in the text.
  e.Map = {{"b", "2"}, {"a", "1"}};
  // An engaged optional is not empty for omitempty, and a reference to a map goes straight to
  // WriteObject, giving {} rather than the null of an empty bare map.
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
  // JSON has no NaN, so the library dumps it as null.
  a.Real = std::nan("");
  a.Map = {{"k", "v"}};
  EXPECT_EQ(CompactJSON(a), R"({"n":"0","flag":"false","l":"low","P":0,"list":[],"map":{"k":"v"},)"
                            R"("opt":null,"ref":null,"real":null})");
}

TEST(ToJSON, TextIsWrittenAsValidUTF8) {
  EXPECT_EQ(CompactJSON(std::string("a\"\\\n\x01<\xff")), "\"a\\\"\\\\\\n\\u0001<\xEF\xBF\xBD\"");
}

TEST(ToJSON, ListsOfBoolAreArraysOfBooleans) {
  EXPECT_EQ(CompactJSON(std::vector<bool>{true, false}), "[true,false]");
  // An empty inner list is written as [], not null: only maps turn null when empty.
  EXPECT_EQ(CompactJSON(std::vector<std::vector<bool>>{{}, {false}}), "[[],[false]]");
}

// Gives the same calls to a JSONWriter and to an ordered nlohmann::json built member by member
// with operator[] (a key already there keeps its place and takes the new value), whose text is
// the reference: the writer's must be byte for byte the same, bytes that are not UTF-8 included.
class Twin {
 public:
  // A fixed seed makes each random document reproducible from the seed printed on failure.
  explicit Twin(uint32_t seed) : rng_(seed) {}

  void Value(int depth) {
    // Pick(9) reaches cases 7 and 8, array and object; from depth 3 Pick(7) gives scalars only,
    // which bounds the nesting.
    switch (Pick(depth < 3 ? 9 : 7)) {
      case 0: w_.Null(), Put(nullptr); break;
      case 1: {
        bool b = Pick(2);
        w_.Bool(b), Put(b);
        break;
      }
      case 2: {
        // rng_() yields 32 bits, so subtracting 2^31 spans [-2^31, 2^31).
        int64_t n = int64_t(rng_()) - (1ll << 31);
        w_.Int(n), Put(n);
        break;
      }
      case 3: {
        // Two 32-bit draws make a full 64-bit unsigned value.
        uint64_t n = uint64_t(rng_()) << 32 | rng_();
        w_.Uint(n), Put(n);
        break;
      }
      case 4: {
        // Pick(80) - 40 gives exponents from -40 to 39.
        double d = std::ldexp(double(rng_()), int(Pick(80)) - 40);
        w_.Double(d), Put(d);
        break;
      }
      // Two cases out of the range, so strings come up twice as often as any other scalar.
      case 5:
      case 6: {
        std::string t = Text();
        w_.String(t), Put(t);
        break;
      }
      case 7: Array(depth); break;
      default: Object(depth); break;
    }
  }

  std::string Got(int indent) const { return w_.Dump(indent); }
  // Uses the same dump settings as JSONWriter::Dump, so both sides repair invalid UTF-8
  // identically.
  std::string Want(int indent) const { return root_.dump(indent, ' ', false, Json::error_handler_t::replace); }

 private:
  using Json = nlohmann::ordered_json;
  struct Open {
    Json value;
    std::string key;
    bool scalarAsText = false;
  };

  uint32_t Pick(uint32_t n) { return rng_() % n; }

  // Short texts from a few pieces, so that keys repeat, with bytes that are not UTF-8 among them.
  std::string Text() {
    static const char* const kPieces[] = {
        "a",  "b",  "k",   "0", "\xC3\xA9", "\xE2\x82\xAC", "\xff", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xed\xa0\x80",
        "\r", "\"", "\x01"};
    std::string t;
    // Zero to three pieces, so the empty string also occurs as text and as a key.
    for (uint32_t n = Pick(4); n > 0; --n) t += kPieces[Pick(std::size(kPieces))];
    return t;
  }

  void Put(Json x) {
    if (open_.empty()) {
      root_ = std::move(x);
      return;
    }
    Open& in = open_.back();
    if (in.value.is_array()) {
      in.value.push_back(std::move(x));
      return;
    }
    if (in.scalarAsText && (x.is_number() || x.is_boolean())) x = x.dump();
    // operator[] on an ordered_json keeps a repeated key at its first place and replaces its
    // value, the behaviour the writer must match.
    in.value[in.key] = std::move(x);
  }

  void Array(int depth) {
    w_.BeginArray();
    open_.push_back({Json::array(), {}, false});
    for (uint32_t n = Pick(5); n > 0; --n) Value(depth + 1);
    w_.EndArray();
    End();
  }

  // Few members or (at the top) up to some hundreds, keys in ascending order or in none, some
  // given twice.
  void Object(int depth) {
    w_.BeginObject();
    open_.push_back({Json::object(), {}, false});
    std::vector<std::string> keys;
    if (depth == 0 && Pick(2)) {
      // Up to 309 keys exceeds MemberIndex::kSearched, so the hash-table path runs; suffixes 0 to
      // 149 keep repeats likely.
      for (uint32_t n = 10 + Pick(300); n > 0; --n) keys.push_back(Text() + std::to_string(Pick(150)));
    } else {
      for (uint32_t n = Pick(6); n > 0; --n) keys.push_back(Text());
    }
    // Sorting in half the objects exercises the ascending fast path, including equal neighbours
    // hitting the last member directly.
    if (Pick(2)) std::sort(keys.begin(), keys.end());
    for (const std::string& k : keys) {
      bool asText = Pick(4) == 0;
      w_.Key(k, asText);
      // Put reads the key from the top of Twin's own stack, so it must be set before the value is
      // given.
      open_.back().key = k;
      open_.back().scalarAsText = asText;
      Value(depth + 1);
    }
    w_.EndObject();
    End();
  }

  void End() {
    // The value is moved out before pop_back, which would destroy it.
    Json x = std::move(open_.back().value);
    open_.pop_back();
    Put(std::move(x));
  }

  std::mt19937 rng_;
  JSONWriter w_;
  std::vector<Open> open_;
  Json root_;
};

TEST(ToJSON, WritesWhatAnOrderedJSONValueWrites) {
  for (uint32_t seed = 0; seed < 3000; ++seed) {
    Twin t(seed);
    t.Value(0);
    // -1 selects compact text and 2 indented; ASSERT stops at the first seed that differs.
    for (int indent : {-1, 2}) ASSERT_EQ(t.Got(indent), t.Want(indent)) << "seed " << seed << " indent " << indent;
  }
}

TEST(ToJSON, SchemaWritesPresentFalseAndLeavesOutTheRest) {
  Schema s;
  EXPECT_EQ(CompactJSON(s), "{}");
  s.AdditionalProperties = false;
  // A present false is still written, while reset() below removes the key again.
  EXPECT_EQ(CompactJSON(s), R"({"additionalProperties":false})");
  s.Type = {"array"};
  s.Items = std::make_shared<const Schema>();
  s.AdditionalProperties.reset();
  EXPECT_EQ(CompactJSON(s), R"({"type":["array"],"items":{}})");
}

}  // namespace
}  // namespace jsonschema
