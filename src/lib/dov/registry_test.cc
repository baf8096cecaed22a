// The conventions every record shares, checked on every registered record type through its
// tables, so schema files added later are covered without new tests.
#include "lib/dov/registry.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/format.h"
#include "lib/dov/init.h"

namespace dov {
namespace {

using internal::FieldInfo;
using internal::Kind;

// Base-128 varint, low seven bits first with the high bit marking more: 300 gives 0xAC 0x02.
std::string Varint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>(v | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

// The field number is shifted past three wire-type bits: field 1, wire type 2 gives 0x0A.
std::string Key(int32_t number, int wire) { return Varint((static_cast<uint64_t>(number) << 3) | wire); }

// One occurrence of the field whose encoding comes back unchanged.
std::string Sample(const FieldInfo& f) {
  std::string key = Key(f.number, f.wire_type);
  // Map fields get one whole entry after the key, held records a zero length (an empty record),
  // strings and bytes length 1 with one character, and every other kind the varint 1.
  switch (f.kind) {
    case Kind::kStringMap: return key + std::string("\x04\x0a\x00\x12\x00", 5);
    case Kind::kMessage:
    case Kind::kMessageList: return key + std::string(1, '\0');
    case Kind::kString:
    case Kind::kBytes:
    case Kind::kStringList:
    case Kind::kBytesList:
      return key +
             "\x01"
             "a";
    default: return key + "\x01";
  }
}

// The first field number the record does not declare.
int32_t FreeNumber(const internal::MessageInfo& info) {
  // Find returns null past lookup_size, so the search ends there at the latest.
  for (int32_t n = 1;; n++) {
    if (!info.Find(n)) return n;
  }
}

class RegistryTest : public ::testing::TestWithParam<const RecordType*> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Init()); }
};

// This runs while gtest builds the parameter list, before SetUpTestSuite, so it calls Init itself.
// The pointers into Records() rely on nothing being registered afterwards.
std::vector<const RecordType*> AllRecords() {
  EXPECT_TRUE(Init());
  std::vector<const RecordType*> out;
  for (const RecordType& r : Records()) out.push_back(&r);
  return out;
}

TEST_P(RegistryTest, EmptyRecord) {
  AnyRecord r = GetParam()->New();
  EXPECT_EQ(r.Size(), 0u);
  EXPECT_EQ(*r.Marshal(), "");
  EXPECT_EQ(r.String(), "");
  ASSERT_TRUE(r.Unmarshal(""));
  EXPECT_EQ(r.Size(), 0u);
  EXPECT_TRUE(r.Unrecognized().empty());
  // rfind at position 0 matches only a prefix.
  EXPECT_EQ(GetParam()->name.rfind("dov.", 0), 0u);
}

TEST_P(RegistryTest, IllegalTagAndEndGroupNameTheRecord) {
  const char* name = GetParam()->info->name;
  struct Case {
    std::string input;
    std::string text;
  };
  // 0x0c is field 1 with wire type 4. The five-byte varint is 2^34, whose field number 2^31 wraps
  // to INT32_MIN as an int32.
  const Case cases[] = {
      {std::string(1, '\0'), fmt::format("proto: {}: illegal tag 0 (wire type 0)", name)},
      {"\x02", fmt::format("proto: {}: illegal tag 0 (wire type 2)", name)},
      {"\x0c", fmt::format("proto: {}: wiretype end group for non-group", name)},
      {"\x80\x80\x80\x80\x40", fmt::format("proto: {}: illegal tag -2147483648 (wire type 0)", name)},
  };
  for (const Case& c : cases) {
    AnyRecord r = GetParam()->New();
    auto st = r.Unmarshal(c.input);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.text);
  }
}

TEST_P(RegistryTest, KnownFieldsWithWrongWireTypes) {
  const internal::MessageInfo& info = *GetParam()->info;
  for (uint32_t i = 0; i < info.field_count; i++) {
    const FieldInfo& f = info.fields[i];
    for (int wire : {0, 1, 2, 3, 5}) {
      if (wire == f.wire_type) continue;
      AnyRecord r = GetParam()->New();
      // Eight bytes follow the key so that even a fixed64 read has enough input; the failure must
      // come from the wire-type check.
      auto st = r.Unmarshal(Key(f.number, wire) + std::string(8, '\x01'));
      ASSERT_FALSE(st) << f.name << " " << wire;
      EXPECT_EQ(st.error().message(), fmt::format("proto: wrong wireType = {} for field {}", wire, f.name));
    }
  }
}

TEST_P(RegistryTest, KnownFieldsComeBackUnchanged) {
  const internal::MessageInfo& info = *GetParam()->info;
  std::string all;
  for (uint32_t i = 0; i < info.field_count; i++) {
    const FieldInfo& f = info.fields[i];
    AnyRecord r = GetParam()->New();
    ASSERT_TRUE(r.Unmarshal(Sample(f))) << f.name;
    EXPECT_EQ(base::Hex(*r.Marshal()), base::Hex(Sample(f))) << f.name;
    EXPECT_TRUE(r.Unrecognized().empty());
    all += Sample(f);
  }
  AnyRecord r = GetParam()->New();
  // Fields are listed in ascending number order, so all samples joined in that order must
  // round-trip byte for byte.
  ASSERT_TRUE(r.Unmarshal(all));
  EXPECT_EQ(base::Hex(*r.Marshal()), base::Hex(all));
  EXPECT_EQ(r.Size(), all.size());
  r.Reset();
  EXPECT_EQ(r.Size(), 0u);
}

// Reduced records drop the unknown fields instead.
TEST_P(RegistryTest, UnknownFieldsKeptInOrderAfterKnownOnes) {
  const internal::MessageInfo& info = *GetParam()->info;
  // A number the record does not declare guarantees that every field built from it is unknown.
  int32_t u = FreeNumber(info);
  std::string u0 = Key(u, 0) + "\x96\x01";
  std::string u1 = Key(u, 1) + "12345678";
  std::string u2 = Key(u, 2) + "\x03xyz";
  std::string u5 = Key(u, 5) + "abcd";
  // A group holding a varint and a group of its own.
  std::string group = Key(u, 3) + Key(1, 0) + "\x05" + Key(2, 3) + Key(3, 5) + "wxyz" + Key(2, 4) + Key(u, 4);
  // The first and last fields are interleaved with the unknown ones; last stays empty for a record
  // with one field, so that field is not repeated.
  std::string known = info.field_count ? Sample(info.fields[0]) : "";
  std::string last = info.field_count > 1 ? Sample(info.fields[info.field_count - 1]) : "";

  AnyRecord r = GetParam()->New();
  ASSERT_TRUE(r.Unmarshal(u0 + known + u1 + u2 + last + u5 + group));
  // A record that keeps unknown fields holds them in arrival order and writes them after all known
  // fields; a reduced record drops them.
  std::string unknown = info.file->keep_unknown ? u0 + u1 + u2 + u5 + group : "";
  EXPECT_EQ(base::Hex(r.Unrecognized()), base::Hex(unknown));
  EXPECT_EQ(base::Hex(*r.Marshal()), base::Hex(known + last + unknown));
  EXPECT_EQ(r.Size(), known.size() + last.size() + unknown.size());
}

TEST_P(RegistryTest, Negative32BitValuesTakeTenBytes) {
  const internal::MessageInfo& info = *GetParam()->info;
  for (uint32_t i = 0; i < info.field_count; i++) {
    const FieldInfo& f = info.fields[i];
    if (f.kind != Kind::kInt32 && f.kind != Kind::kEnum) continue;
    // A negative int32 is sign-extended to 64 bits, so -1 is nine 0xff bytes and a final 0x01: ten
    // bytes.
    std::string bytes = Key(f.number, 0) + std::string(9, '\xff') + "\x01";
    AnyRecord r = GetParam()->New();
    ASSERT_TRUE(r.Unmarshal(bytes)) << f.name;
    // The value is read straight from the record's memory at the table's offset.
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(static_cast<const char*>(r.get()) + f.offset), -1);
    EXPECT_EQ(r.Size(), f.key_size + 10u);
    EXPECT_EQ(*r.Marshal(), bytes) << f.name;
  }
}

TEST_P(RegistryTest, TruncatedInputIsUnexpectedEOF) {
  const internal::MessageInfo& info = *GetParam()->info;
  for (uint32_t i = 0; i < info.field_count; i++) {
    std::string sample = Sample(info.fields[i]);
    AnyRecord r = GetParam()->New();
    // Dropping the last byte leaves either the key alone or a length that promises more bytes than
    // remain.
    auto st = r.Unmarshal(sample.substr(0, sample.size() - 1));
    ASSERT_FALSE(st) << info.fields[i].name;
    // The error is compared by identity with the shared error value, not by its text.
    EXPECT_TRUE(st.error() == ErrUnexpectedEOF.get()) << st.error().message();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRecord, RegistryTest, ::testing::ValuesIn(AllRecords()),
                         [](const ::testing::TestParamInfo<const RecordType*>& p) {
                           // The "dov." prefix is dropped and dots become underscores, since gtest
                           // names allow only letters, digits and underscores:
                           // dov.AccountsCreate.Req gives AccountsCreate_Req.
                           std::string n = p.param->name.substr(4);
                           for (char& c : n) {
                             if (c == '.') c = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace dov
