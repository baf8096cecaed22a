// The update patcher against the real tools. Patches that bsdiff makes between generated pairs of
// files and between two releases of a Go server, and hand-made patches with random control
// records, are applied by bspatch and by binarydist::Patch: where bspatch rebuilds a file ours
// gives the same bytes, and a patch that bspatch refuses ours refuses too. Every corpus is seeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "sdk/internal/selfupdate/internal/binarydist/binarydist.h"
#include "sdk/internal/stream/stream.h"
#include "testsupport/files.h"
#include "testsupport/patch.h"
#include "testsupport/process.h"

namespace {

using testsupport::Ctrl;
using testsupport::PatchParts;
using testsupport::RunTool;

// Where two results first differ, for a failure message that does not print megabytes.
std::string Mismatch(std::string_view got, std::string_view want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i);
}

struct Pair {
  std::string name;
  std::string old_data, new_data;
};

// A seeded source of file contents and of the edits a new release makes to an old one.
class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}

  uint32_t Below(uint32_t n) { return rng_() % n; }

  // n bytes over the first `alphabet` byte values: 256 for any data, fewer for data that
  // compresses and matches itself as code does.
  std::string Bytes(size_t n, uint32_t alphabet = 256) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(Below(alphabet));
    return s;
  }

  // Changed bytes, insertions, deletions, moved and repeated chunks, at random places.
  std::string Edited(std::string s, int edits) {
    for (int e = 0; e < edits; ++e) {
      size_t at = Below(static_cast<uint32_t>(s.size() + 1));
      size_t len = 1 + Below(static_cast<uint32_t>(std::min<size_t>(s.size() / 8 + 1, 4000)));
      switch (Below(5)) {
        case 0:
          for (size_t i = at, end = std::min(s.size(), at + 1 + Below(8)); i < end; ++i) {
            s[i] = static_cast<char>(s[i] ^ (1 + Below(255)));
          }
          break;
        case 1: s.insert(at, Bytes(len, 1 + Below(256))); break;
        case 2: s.erase(at, len); break;
        case 3: {  // a chunk moves, so the new content reads the old one backwards
          std::string chunk = s.substr(at, len);
          s.erase(at, len);
          s.insert(Below(static_cast<uint32_t>(s.size() + 1)), chunk);
          break;
        }
        default: s.insert(Below(static_cast<uint32_t>(s.size() + 1)), s.substr(at, len)); break;
      }
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

// Empty and one-byte files among themselves, then tiny files.
std::vector<Pair> Tiny(Gen& g) {
  std::vector<Pair> out;
  const std::string small[] = {"", "a", "b", std::string(1, '\0'), "\xff"};
  for (const std::string& o : small) {
    for (const std::string& n : small) out.push_back({"small", o, n});
  }
  for (int i = 0; i < 40; ++i) {
    std::string o = g.Bytes(1 + g.Below(40), 1 + g.Below(256));
    std::string n = g.Below(2) ? g.Edited(o, 1 + static_cast<int>(g.Below(2))) : g.Bytes(1 + g.Below(40));
    out.push_back({"tiny", o, n});
  }
  return out;
}

// A short block over and over: every position matches many others, and bsdiff seeks back and
// forth between them.
std::vector<Pair> Repeated(Gen& g) {
  std::vector<Pair> out;
  for (int i = 0; i < 50; ++i) {
    std::string block = g.Bytes(1 + g.Below(64), g.Below(2) ? 256 : 4);
    size_t size = 64 + g.Below(64 << 10);
    std::string o;
    while (o.size() < size) o += block;
    std::string n;
    switch (g.Below(4)) {
      case 0: n = g.Edited(o, 1 + static_cast<int>(g.Below(4))); break;
      case 1:  // the same block shifted by a few bytes
        n = o.substr(g.Below(static_cast<uint32_t>(block.size()))) + o.substr(0, 100);
        break;
      case 2:  // another block, one byte changed
        block[g.Below(static_cast<uint32_t>(block.size()))] ^= 0x20;
        while (n.size() < size / 2) n += block;
        n = o.substr(0, size / 2) + n;
        break;
      default: n = o + g.Bytes(1 + g.Below(300)) + o.substr(0, size / 3); break;
    }
    out.push_back({"repeated", o, n});
  }
  return out;
}

// A release and the next: random content of 100 << `from` to 100 << `to` bytes, with a few or
// many edits.
std::vector<Pair> Edits(Gen& g, uint32_t from, uint32_t to) {
  std::vector<Pair> out;
  const uint32_t alphabets[] = {256, 64, 16};
  for (int i = 0; i < 50; ++i) {
    size_t size = (size_t{100} << (from + g.Below(to - from))) + g.Below(1000);
    std::string o = g.Bytes(size, alphabets[g.Below(3)]);
    out.push_back({"edits", o, g.Edited(o, 1 + static_cast<int>(g.Below(20)))});
  }
  return out;
}
std::vector<Pair> SmallEdits(Gen& g) { return Edits(g, 0, 5); }
std::vector<Pair> LargerEdits(Gen& g) { return Edits(g, 5, 10); }

std::vector<Pair> Identical(Gen& g) {
  std::vector<Pair> out;
  for (int i = 0; i < 20; ++i) {
    std::string o = g.Bytes(1 + g.Below(1 << (2 + g.Below(15))), 1 + g.Below(256));
    out.push_back({"identical", o, o});
  }
  return out;
}

std::vector<Pair> Unrelated(Gen& g) {
  std::vector<Pair> out;
  for (int i = 0; i < 30; ++i) {
    out.push_back(
        {"unrelated", g.Bytes(1 + g.Below(50000), 1 + g.Below(256)), g.Bytes(1 + g.Below(50000), 1 + g.Below(256))});
  }
  return out;
}

// bzip2 compresses in blocks of 900 000 bytes (counted after it has shortened runs of a byte):
// diff and extra streams that span two blocks, sizes on either side of one, and a control stream
// of a million bytes.
std::vector<Pair> Large(Gen& g) {
  std::vector<Pair> out;
  // Four bytes in every sixteen changed: bsdiff still adds the whole file, and the diff has too
  // few runs to fit one block.
  std::string o = g.Bytes(1700000);
  std::string n = o;
  for (size_t i = 12; i < n.size(); i += 16) n.replace(i, 4, g.Bytes(4));
  out.push_back({"diff stream over a block", o, n});
  out.push_back({"extra stream over a block", g.Bytes(200000, 64), g.Bytes(960000, 64)});
  std::string edge = g.Bytes(899990, 32);
  out.push_back({"sizes around a block", edge, g.Edited(edge, 3).substr(0, 900010) + g.Bytes(40, 32)});
  // A byte inserted every two dozen makes a record each.
  std::string many = g.Bytes(1000000);
  n.clear();
  for (size_t at = 0; at < many.size(); at += 24) n += many.substr(at, 24) + g.Bytes(1);
  out.push_back({"a million bytes of control records", many, n});
  return out;
}

class Differential : public ::testing::Test {
 protected:
  // The patch from old to new as bsdiff makes it. bsdiff cannot map an empty file; for one the
  // patch is laid out as bsdiff lays out unrelated files, one record that copies all of new.
  std::string Diff(const Pair& p) {
    if (p.old_data.empty() || p.new_data.empty()) {
      return PatchParts{.ctrl = {{0, static_cast<int64_t>(p.new_data.size()), 0}}, .extra = p.new_data}.Build();
    }
    testsupport::WriteFile(dir_.Join("old"), p.old_data);
    testsupport::WriteFile(dir_.Join("new"), p.new_data);
    std::string why = RunTool({.path = BSDIFF_BIN, .args = {dir_.Join("old"), dir_.Join("new"), dir_.Join("patch")}});
    EXPECT_EQ(why, "") << p.name;
    return testsupport::ReadFile(dir_.Join("patch"));
  }

  // What bspatch rebuilds from old and patch, or nothing when it refuses the patch.
  std::optional<std::string> Bspatch(std::string_view old_data, std::string_view patch) {
    testsupport::WriteFile(dir_.Join("old"), old_data);
    testsupport::WriteFile(dir_.Join("patch"), patch);
    std::filesystem::remove(dir_.Join("out"));
    if (!RunTool({.path = BSPATCH_BIN, .args = {dir_.Join("old"), dir_.Join("out"), dir_.Join("patch")}}).empty()) {
      return std::nullopt;
    }
    return testsupport::ReadFile(dir_.Join("out"));
  }

  // Ours, with the old content in memory and as a file (which is read at positions): both give
  // the same result or the same error, and nothing reaches the sink of a patch that fails.
  std::optional<std::string> Ours(const std::string& name, std::string_view old_data, std::string_view patch) {
    auto apply = [&](stream::Reader& old) -> base::Result<std::string> {
      stream::SpanReader p(patch);
      stream::StringWriter out;
      base::Status st = binarydist::Patch(old, out, p);
      if (st) return std::move(out.str());
      EXPECT_EQ(out.str().size(), 0u) << name << ": written despite " << st.error().message();
      return std::unexpected(st.error());
    };
    stream::SpanReader in_memory(old_data);
    base::Result<std::string> whole = apply(in_memory);
    testsupport::WriteFile(dir_.Join("old"), old_data);
    auto file = stream::File::OpenRead(dir_.Join("old"));
    EXPECT_TRUE(file) << file.error().message();
    if (!file) return std::nullopt;
    base::Result<std::string> at = apply(*file);
    EXPECT_EQ(whole.has_value(), at.has_value()) << name << ": in memory and from a file";
    if (whole && at) {
      EXPECT_TRUE(*whole == *at) << name << ": from a file " << Mismatch(*at, *whole);
    } else if (!whole && !at) {
      EXPECT_EQ(whole.error().message(), at.error().message()) << name;
    }
    if (!whole) return std::nullopt;
    return std::move(*whole);
  }

  // Ours against bspatch: the patch that bspatch applies ours applies to the same bytes, and the
  // one that bspatch refuses ours refuses. Returns whether bspatch applied it.
  bool Agree(const std::string& name, std::string_view old_data, std::string_view patch) {
    std::optional<std::string> want = Bspatch(old_data, patch);
    std::optional<std::string> got = Ours(name, old_data, patch);
    if (want && !got) ADD_FAILURE() << name << ": bspatch applies it, ours refuses it";
    if (!want && got) ADD_FAILURE() << name << ": bspatch refuses it, ours gives " << got->size() << " bytes";
    if (want && got) {
      EXPECT_TRUE(*got == *want) << name << ": " << Mismatch(*got, *want);
    }
    return want.has_value();
  }

  // bsdiff's patch for the pair rebuilds new with bspatch, and ours agrees byte for byte.
  void Check(const Pair& p) {
    std::string patch = Diff(p);
    std::optional<std::string> want = Bspatch(p.old_data, patch);
    ASSERT_TRUE(want) << p.name << ": bspatch refuses bsdiff's patch";
    ASSERT_TRUE(*want == p.new_data) << p.name << ": bspatch gives " << Mismatch(*want, p.new_data);
    Agree(p.name, p.old_data, patch);
  }

  testsupport::TempDir dir_;
};

struct Corpus {
  const char* name;
  std::vector<Pair> (*make)(Gen&);
  uint32_t seed;
};

void PrintTo(const Corpus& c, std::ostream* os) { *os << c.name; }

class GeneratedPairs : public Differential, public ::testing::WithParamInterface<Corpus> {};

TEST_P(GeneratedPairs, BspatchAndOursAgree) {
  Gen g(GetParam().seed);
  std::vector<Pair> pairs = GetParam().make(g);
  for (size_t i = 0; i < pairs.size(); ++i) {
    pairs[i].name += " #" + std::to_string(i);
    Check(pairs[i]);
    if (HasFailure()) break;  // one pair's report is enough to start from
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, GeneratedPairs,
                         ::testing::Values(Corpus{"tiny", Tiny, 1}, Corpus{"repeated", Repeated, 2},
                                           Corpus{"small_edits", SmallEdits, 3}, Corpus{"larger_edits", LargerEdits, 7},
                                           Corpus{"identical", Identical, 4}, Corpus{"unrelated", Unrelated, 5},
                                           Corpus{"large", Large, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two releases of a small Go server, built by the Go toolchain: the pair the patch benchmark
// times, and the kind of patch the update service sends.
TEST_F(Differential, TwoReleasesOfAGoServer) {
  std::vector<std::string> env =
      platform::MergeEnv(platform::Environ(), {"GOCACHE=" + dir_.Join("gocache"), "GOPATH=" + dir_.Join("gopath"),
                                               "GOPROXY=off", "GOFLAGS=", "CGO_ENABLED=0", "GO111MODULE=on"});
  std::string builds[2];
  for (int i = 0; i < 2; ++i) {
    const std::string v = i == 0 ? "v1" : "v2";
    std::filesystem::copy(std::string(SERVER_DIR) + "/" + v, dir_.Join(v), std::filesystem::copy_options::recursive);
    ASSERT_EQ(
        RunTool({.path = GO_BIN, .args = {"build", "-o", dir_.Join(v + ".bin"), "."}, .env = env, .dir = dir_.Join(v)}),
        "");
    builds[i] = testsupport::ReadFile(dir_.Join(v + ".bin"));
    ASSERT_GT(builds[i].size(), 1000000u);
  }
  Check({.name = "Go server 1.0.0 to 1.1.0", .old_data = builds[0], .new_data = builds[1]});
}

// Where bspatch is a fair judge of a patch. It reads the memory in front of its copy of the old
// content for add bytes at positions before the start (ours takes the diff bytes unchanged there,
// as the format says), and it refuses a seek whose sum wraps around 64 bits (the format lets it
// wrap). Records are followed as far as both read them.
bool BspatchCanJudge(const PatchParts& p) {
  int64_t newpos = 0;
  int64_t oldpos = 0;
  for (const Ctrl& c : p.ctrl) {
    if (newpos >= p.new_size || c.add < 0 || c.add > p.new_size - newpos) return true;
    if (c.add > 0 && (oldpos < 0 || oldpos > INT64_MAX - c.add)) return false;
    newpos += c.add;
    if (c.copy < 0 || c.copy > p.new_size - newpos) return true;
    newpos += c.copy;
    int64_t moved;
    if (__builtin_add_overflow(oldpos + c.add, c.seek, &moved)) return false;
    oldpos = moved;
  }
  return true;
}

// Hand-made patches whose control records are random: most of them sound records (small and
// large lengths, seeks back and forth), the rest with negative, past-the-end and extreme values;
// new sizes that the records reach exactly, fall short of or overshoot; diff and extra streams as
// long as the records ask or a little shorter. The bzip2 streams are sound, so the patches reach
// the patch logic itself. Where bspatch cannot judge a patch, ours still must not crash, must
// give the same with either kind of old content, and must write nothing when it fails.
TEST_F(Differential, RandomControlRecords) {
  Gen g(54321);
  const std::string olds[] = {"", "abcdefg", g.Bytes(20000, 64)};
  auto length = [&]() -> int64_t { return g.Below(4) ? g.Below(50) : g.Below(5000); };
  auto wild = [&]() -> int64_t {
    switch (g.Below(4)) {
      case 0: return -1 - static_cast<int64_t>(g.Below(50));
      case 1: {
        int64_t k = g.Below(10);
        return g.Below(2) ? INT64_MAX - k : -INT64_MAX + k;
      }
      case 2: return static_cast<int64_t>(g.Below(UINT32_MAX)) << 20;
      default: return length();
    }
  };
  int accepted = 0, refused = 0, unjudged = 0;
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    const bool sound = g.Below(10) < 7;
    auto value = [&] { return sound || g.Below(3) ? length() : wild(); };
    auto seek = [&]() -> int64_t {
      if (g.Below(10) == 0) return wild();
      return g.Below(4) ? static_cast<int64_t>(g.Below(100)) : static_cast<int64_t>(g.Below(30000)) - 15000;
    };
    PatchParts parts;
    __int128 adds = 0, copies = 0;
    for (int n = 1 + static_cast<int>(g.Below(6)); n > 0; --n) {
      Ctrl c{value(), value(), seek()};
      parts.ctrl.push_back(c);
      // Sizes as if a negative length were none, so that a patch refused for one alone is common.
      adds += std::max<int64_t>(c.add, 0);
      copies += std::max<int64_t>(c.copy, 0);
    }
    // A stream now and then a byte or two short of what the records ask.
    auto bytes = [&](__int128 want) {
      __int128 n = want - (g.Below(8) ? 0 : 1 + g.Below(2));
      return g.Bytes(static_cast<size_t>(std::clamp<__int128>(n, 0, 200000)));
    };
    parts.diff = bytes(adds);
    parts.extra = bytes(copies);
    __int128 total = adds + copies;
    if (total >= 0 && total <= 200000 && g.Below(4)) {
      parts.new_size = std::max<int64_t>(0, static_cast<int64_t>(total) - (g.Below(4) ? 0 : g.Below(10)));
    } else {
      parts.new_size = g.Below(400);
    }
    const std::string name = "round " + std::to_string(round);
    const std::string& old = olds[round % 3];
    if (!BspatchCanJudge(parts)) {
      ++unjudged;
      (void)Ours(name, old, parts.Build());
    } else {
      ++(Agree(name, old, parts.Build()) ? accepted : refused);
    }
  }
  // The corpus must try both outcomes in earnest.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(refused, 50);
  std::printf("bspatch applied %d patches and refused %d; %d it cannot judge\n", accepted, refused, unjudged);
}

}  // namespace
