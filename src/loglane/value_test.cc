#include "loglane/value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <variant>

namespace loglane {
namespace {

// One value of every kind.
std::vector<Value> EveryKind() {
  return {
      Value(),
      true,
      int64_t{-3},
      uint64_t{4},
      1.5f,
      0.25,
      std::string(40, 'x'),  // long enough to live outside the value
      base::Error("bad"),
      TimePoint(std::chrono::seconds(1797341108)),
      std::vector<std::string>{"a", std::string(40, 'y')},
      Ctx{{"k", 1}, {"l", "v"}},
      Lazy([] { return 1; }),
      Stack({1, 2}),
  };
}

TEST(Value, CopiesAndMovesKeepKindAndText) {
  const std::vector<Value> kinds = EveryKind();
  ASSERT_EQ(kinds.size(), static_cast<size_t>(Value::Kind::kStack) + 1);
  for (size_t i = 0; i < kinds.size(); ++i) {
    const Value& want = kinds[i];
    EXPECT_EQ(want.kind(), static_cast<Value::Kind>(i));
    Value copy(want);
    EXPECT_EQ(copy.kind(), want.kind());
    EXPECT_EQ(copy.Describe(), want.Describe());
    Value moved(std::move(copy));
    EXPECT_EQ(moved.kind(), want.kind());
    EXPECT_EQ(moved.Describe(), want.Describe());
    // Assignment over a value of every kind, itself included.
    for (const Value& before : EveryKind()) {
      Value copied = before;
      copied = want;
      EXPECT_EQ(copied.kind(), want.kind());
      EXPECT_EQ(copied.Describe(), want.Describe());
      Value assigned = before;
      assigned = Value(want);
      EXPECT_EQ(assigned.Describe(), want.Describe());
    }
    Value self = want;
    const Value& alias = self;
    self = alias;
    EXPECT_EQ(self.Describe(), want.Describe());
  }
}

TEST(Value, ReadingAnotherKindThrows) {
  EXPECT_THROW(Value(1).AsText(), std::bad_variant_access);
  EXPECT_THROW(Value("t").AsInt(), std::bad_variant_access);
  EXPECT_THROW(Value().AsList(), std::bad_variant_access);
  EXPECT_EQ(Value("t").AsText(), "t");
}

TEST(Value, CtxIsAMapOfItsPairs) {
  // Sorted by key; of two equal keys the first given stays, as in a map built from the list.
  Ctx ctx{{"b", 1}, {"a", 2}, {"b", 3}, {"", 4}, {"ab", 5}, {"a", 6}};
  std::map<std::string, Value, std::less<>> map{{"b", 1}, {"a", 2}, {"b", 3}, {"", 4}, {"ab", 5}, {"a", 6}};
  EXPECT_EQ(Value(ctx).Describe(), "map[:4 a:2 ab:5 b:1]");
  EXPECT_EQ(Value(ctx).Describe(), Value(map).Describe());
  EXPECT_EQ(ctx.size(), 4u);
  EXPECT_TRUE(Ctx{}.empty());
}

}  // namespace
}  // namespace loglane
