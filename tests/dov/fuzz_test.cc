// Random mutation of valid encodings, fed to the decoder of every registered record type. Meant to
// run under the sanitizer build as well: no crash, leak or undefined behaviour, and whatever the
// decoder accepts re-encodes to bytes that decode to the same record again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "lib/dov/init.h"
#include "lib/dov/registry.h"
#include "testsupport/random_record.h"

namespace dov {
namespace {

using testsupport::AppendVarint;
using testsupport::Rng;

// Keys and lengths that hit the decoder's edges: every wire type of small and huge field numbers,
// lengths near 2^63, ten-byte and eleven-byte varints, deep groups.
std::string Nasty(Rng& rng) {
  std::string s;
  switch (rng() % 8) {
    case 0: AppendVarint(s, (rng() % 40) << 3 | (rng() % 8)); break;
    case 1: AppendVarint(s, rng() % 2 ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 2 - rng() % 4); break;
    case 2: s.assign(10 + rng() % 2, static_cast<char>(0xff)); break;
    case 3:
      for (int i = static_cast<int>(rng() % 3000); i > 0; --i) s += '\x0b';  // field 1, start group
      break;
    case 4: AppendVarint(s, (uint64_t{1} << 31 | (rng() % 1000)) << 3 | (rng() % 8)); break;
    case 5:
      s += '\x0c';  // end group
      break;
    case 6: AppendVarint(s, rng()); break;
    default: s += static_cast<char>(rng()); break;
  }
  return s;
}

std::string Mutate(std::string s, const std::vector<std::string>& corpus, Rng& rng) {
  for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
    size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 7) {
      case 0:
        if (!s.empty()) s[pos % s.size()] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        if (!s.empty()) s[pos % s.size()] = static_cast<char>(rng());
        break;
      case 2: s.erase(pos, rng() % 8); break;
      case 3: s.insert(pos, Nasty(rng)); break;
      case 4: s.resize(pos); break;
      case 5: {
        // Splice in part of another encoding.
        const std::string& other = corpus[rng() % corpus.size()];
        size_t from = other.empty() ? 0 : rng() % other.size();
        s.insert(pos, other.substr(from, rng() % 32));
        break;
      }
      default:
        if (!s.empty()) {
          size_t from = rng() % s.size();
          s.insert(pos, s.substr(from, rng() % 16));
        }
        break;
    }
  }
  return s;
}

class FuzzTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { ASSERT_TRUE(Init()); }
};

TEST_P(FuzzTest, DecoderSurvivesMutatedInput) {
  const RecordType* t = FindRecord(GetParam());
  ASSERT_NE(t, nullptr);
  Rng rng(std::hash<std::string>()(GetParam()));
  std::vector<std::string> corpus;
  for (int i = 0; i < 64; i++) {
    AnyRecord rec = t->New();
    testsupport::FillRandom(*t->info, rec.get(), rng);
    corpus.push_back(*rec.Marshal());
  }
  int accepted = 0;
  for (int round = 0; round < 200000; round++) {
    std::string input = Mutate(corpus[rng() % corpus.size()], corpus, rng);
    AnyRecord rec = t->New();
    if (!rec.Unmarshal(input)) continue;
    ++accepted;
    auto once = rec.Marshal();
    ASSERT_TRUE(once);
    ASSERT_EQ(once->size(), rec.Size());
    AnyRecord back = t->New();
    ASSERT_TRUE(back.Unmarshal(*once)) << base::Hex(input);
    auto twice = back.Marshal();
    ASSERT_TRUE(twice);
    ASSERT_EQ(*twice, *once) << base::Hex(input);
  }
  EXPECT_GT(accepted, 0);
  RecordProperty("accepted", accepted);
}

std::vector<std::string> RecordNames() {
  std::vector<std::string> names;
  if (!Init()) return names;
  for (const RecordType& t : Records()) names.push_back(t.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Records, FuzzTest, ::testing::ValuesIn(RecordNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param.substr(4);  // without "dov."
                           for (char& c : n) {
                             if (c == '.') c = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace dov
