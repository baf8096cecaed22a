#include "sdk/internal/selfupdate/internal/binarydist/binarydist.h"
#include "testsupport/files.h"
#include "testsupport/patch.h"
#include "testsupport/process.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

// Live and peak bytes taken through operator new in this test program, so a test can see what a
// patch makes the process hold. Every form that pairs with another is replaced, so that memory is
// always released by the allocator that handed it out (the sanitizers check that).
namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void* CountedNew(size_t n) noexcept {
  void* p = std::malloc(n ? n : 1);
  if (!p) return nullptr;
  int64_t live =
      g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) + static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void* CountedNewOrThrow(size_t n) {
  if (void* p = CountedNew(n)) return p;
  throw std::bad_alloc();
}
void CountedDelete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return CountedNewOrThrow(n); }
void* operator new[](size_t n) { return CountedNewOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return CountedNew(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return CountedNew(n); }
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
void operator delete(void* p, size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, size_t) noexcept { CountedDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }

namespace binarydist {
namespace {

using testsupport::Ctrl;
using testsupport::PatchParts;

// Old content in memory that offers positioned reads, as a file does; Patch must then never read
// it whole. `size` may claim more than there is, as a file that shrank after its size was taken.
class PositionedOld : public stream::Reader, public stream::ReaderAt {
 public:
  explicit PositionedOld(std::string_view data) : data_(data), size_(data.size()) {}
  PositionedOld(std::string_view data, uint64_t size) : data_(data), size_(size) {}

  base::Result<size_t> Read(std::span<uint8_t>) override {
    ADD_FAILURE() << "positioned old content read whole";
    return base::Fail("read whole");
  }
  base::Result<size_t> ReadAt(std::span<uint8_t> buf, uint64_t off) override {
    if (fail) return base::Fail(*fail);
    if (off >= data_.size()) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), data_.size() - off));
    std::memcpy(buf.data(), data_.data() + off, n);
    return n;
  }
  std::optional<uint64_t> SizeHint() const override { return size_; }

  std::optional<base::Error> fail;

 private:
  std::string_view data_;
  uint64_t size_;
};

// Nothing reaches the sink of a patch that fails.
base::Result<std::string> ApplyWith(stream::Reader& old, std::string_view patch, const Limits& limits) {
  stream::SpanReader p(patch);
  stream::StringWriter out;
  auto st = Patch(old, out, p, limits);
  if (!st) {
    EXPECT_EQ(out.str().size(), 0u) << "written despite " << st.error().message();
    return std::unexpected(st.error());
  }
  return std::move(out.str());
}

// Applies with the old content read whole and read at positions; the two must agree.
base::Result<std::string> Apply(std::string_view old, std::string_view patch, const Limits& limits = {}) {
  stream::SpanReader whole(old);
  auto got = ApplyWith(whole, patch, limits);
  PositionedOld at(old);
  auto again = ApplyWith(at, patch, limits);
  EXPECT_EQ(got.has_value(), again.has_value());
  if (got && again) {
    EXPECT_TRUE(*got == *again);
  } else if (!got && !again) {
    EXPECT_EQ(got.error().message(), again.error().message());
    EXPECT_EQ(got.error().Is(ErrCorrupt()), again.error().Is(ErrCorrupt()));
  }
  return got;
}

// The control block that PatchParts makes for these records.
std::string CtrlBlock(const std::vector<Ctrl>& ctrl) {
  std::string p = PatchParts{.ctrl = ctrl}.Build();
  int64_t len = signMagLittleEndian::Uint64(std::span<const uint8_t, 8>(stream::Bytes(p).subspan(8, 8)));
  return p.substr(32, static_cast<size_t>(len));
}

// A patch laid out by hand, for a diff section that holds more or less than its bzip2 stream.
std::string Layout(const std::vector<Ctrl>& ctrl, std::string_view diff_section, int64_t diff_len,
                   std::string_view extra_section, int64_t new_size) {
  std::string ctrl_block = CtrlBlock(ctrl);
  std::string out = "BSDIFF40";
  for (int64_t v : {static_cast<int64_t>(ctrl_block.size()), diff_len, new_size}) {
    std::array<uint8_t, 8> b;
    signMagLittleEndian::PutUint64(b, v);
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return out + ctrl_block + std::string(diff_section) + std::string(extra_section);
}

TEST(SignMag, KnownEncodings) {
  struct Case {
    int64_t value;
    std::array<uint8_t, 8> bytes;
  };
  const Case cases[] = {
      {5, {5, 0, 0, 0, 0, 0, 0, 0}},
      {-5, {5, 0, 0, 0, 0, 0, 0, 0x80}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {-(int64_t{1} << 56), {0, 0, 0, 0, 0, 0, 0, 0x81}},
      {INT64_MAX, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
      {-INT64_MAX, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 8> b{};
    signMagLittleEndian::PutUint64(b, c.value);
    EXPECT_EQ(b, c.bytes) << c.value;
    EXPECT_EQ(signMagLittleEndian::Uint64(c.bytes), c.value);
  }
  // Negative zero reads as zero.
  std::array<uint8_t, 8> negzero{0, 0, 0, 0, 0, 0, 0, 0x80};
  EXPECT_EQ(signMagLittleEndian::Uint64(negzero), 0);
  EXPECT_EQ(signMagLittleEndian::String(), "signMagLittleEndian");
}

// Patches made by Debian's bsdiff apply byte for byte.
class BsdiffPairs : public ::testing::Test {
 protected:
  void Check(const std::string& old_data, const std::string& new_data) {
    testsupport::WriteFile(dir_.Join("old"), old_data);
    testsupport::WriteFile(dir_.Join("new"), new_data);
    ASSERT_EQ(testsupport::RunBsdiff(dir_.Join("old"), dir_.Join("new"), dir_.Join("patch")), "");
    std::string patch = testsupport::ReadFile(dir_.Join("patch"));
    auto got = Apply(old_data, patch);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(*got == new_data) << "sizes " << got->size() << " vs " << new_data.size();

    // The real update path: the old content is a file, read at positions.
    auto old_file = stream::File::OpenRead(dir_.Join("old"));
    ASSERT_TRUE(old_file) << old_file.error().message();
    stream::SpanReader p(patch);
    stream::StringWriter out;
    auto st = Patch(*old_file, out, p);
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_TRUE(out.str() == new_data);
  }
  testsupport::TempDir dir_;
};

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 64);  // compressible, like code
  return s;
}

TEST_F(BsdiffPairs, SyntheticEdits) {
  std::string base = Random(300000, 1);
  std::string grown = base + Random(50000, 2);
  std::string shrunk = base.substr(20000, 200000);
  std::string inserted = base;
  inserted.insert(1000, Random(3000, 3));
  inserted.insert(150000, "a small insertion");
  std::string edited = base;
  for (size_t i = 0; i < edited.size(); i += 997) edited[i] = static_cast<char>(edited[i] + 3);
  Check(base, grown);
  Check(base, shrunk);
  Check(base, inserted);
  Check(base, edited);
  // Debian's bsdiff cannot map empty files; the empty result is covered by a hand-made patch.
  Check(base, "x");
  Check("x", base.substr(0, 5000));
}

TEST_F(BsdiffPairs, TwoBuildsOfAGoProgram) {
  std::string why;
  std::string a = testsupport::BuildGo(dir_.path(), "a", "hello from one", 0, &why);
  ASSERT_FALSE(a.empty()) << why;
  std::string b = testsupport::BuildGo(dir_.path(), "b", "hello from the other, now reading its arguments", 1, &why);
  ASSERT_FALSE(b.empty()) << why;
  std::string old_data = testsupport::ReadFile(a), new_data = testsupport::ReadFile(b);
  Check(old_data, new_data);  // growth
  Check(new_data, old_data);  // shrinkage
}

TEST(Patch, EdgeCases) {
  // New size 0: no control record is read, the result is empty.
  PatchParts empty;
  auto got = Apply("old", empty.Build());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "");

  // A seek before the start: the bytes that fall before it come from the diff unchanged.
  PatchParts before{.ctrl = {{0, 0, -2}, {4, 0, 0}}, .diff = std::string("\x01\x01\x01\x01", 4)};
  got = Apply("abcd", before.Build());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, std::string("\x01\x01"
                              "b"
                              "c",
                              4));

  // Left-over control, diff and extra data after the new content is complete is ignored.
  PatchParts leftover{.ctrl = {{2, 1, 0}, {5, 5, 5}}, .diff = std::string(10, '\0'), .extra = "XYZ", .new_size = 3};
  got = Apply("ab", leftover.Build());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "abX");

  // bsdiff steps back and forth through repeated content with long runs of records that neither
  // add nor copy; up to one a byte of the new content and 1024 more are taken.
  const std::string block = "0123456789";
  std::string repeated;
  for (int i = 0; i < 400; ++i) repeated += block;
  PatchParts steps{.ctrl = {{4000, 0, -4000}}, .diff = std::string(4010, '\0')};
  for (int i = 0; i < 3000; ++i) steps.ctrl.push_back({0, 0, i % 2 ? 10 : -10});
  steps.ctrl.push_back({10, 0, 0});
  got = Apply(repeated, steps.Build());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(*got == repeated + block);
  PatchParts most{.ctrl = std::vector<Ctrl>(1 + 1024, Ctrl{0, 0, 0}), .diff = "x"};
  most.ctrl.push_back({1, 0, 0});
  got = Apply("", most.Build());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "x");

  // Seeks that wrap the position around 64 bits never read outside the old content.
  PatchParts wrap{.ctrl = {{1, 0, INT64_MAX}, {1, 0, INT64_MAX}, {1, 0, 2}, {1, 0, 0}}, .diff = std::string(4, '\0')};
  got = Apply("wxyz", wrap.Build());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, std::string("w\0wz", 4));
}

struct CorruptCase {
  const char* name;
  std::string patch;
  bool corrupt;         // ErrCorrupt by identity
  const char* message;  // exact text when not corrupt
};

std::string Header(std::string_view magic, int64_t c, int64_t d, int64_t n) {
  PatchParts p{.magic = std::string(magic)};
  p.raw_ctrl = true;
  p.ctrl_len = c;
  p.diff_len = d;
  p.new_size = n;
  return p.Build().substr(0, 32);
}

TEST(Patch, CorruptPatches) {
  PatchParts good{.ctrl = {{3, 2, 0}}, .diff = std::string(3, '\0'), .extra = "de"};
  std::string valid = good.Build();
  ASSERT_TRUE(Apply("abc", valid));
  const size_t diff_at = 32 + CtrlBlock(good.ctrl).size();
  const std::string diff = testsupport::Bz2(good.diff);

  auto with = [&](auto edit) {
    PatchParts p = good;
    edit(p);
    return p.Build();
  };
  const CorruptCase cases[] = {
      {"bad magic", with([](PatchParts& p) { p.magic = "BSDIFF41"; }), true, nullptr},
      {"negative ctrl length", with([](PatchParts& p) { p.ctrl_len = -1; }), true, nullptr},
      {"negative diff length", with([](PatchParts& p) { p.diff_len = -7; }), true, nullptr},
      {"negative new size", with([](PatchParts& p) { p.new_size = -2; }), true, nullptr},
      {"new size over the limit", Header("BSDIFF40", 0, 0, int64_t{1} << 40), true, nullptr},
      {"empty patch", "", false, "EOF"},
      {"short header", valid.substr(0, 20), false, "unexpected EOF"},
      {"short ctrl block", valid.substr(0, 40), false, "unexpected EOF"},
      {"huge stated ctrl block", Header("BSDIFF40", int64_t{1} << 62, 0, 5) + "tiny", false, "unexpected EOF"},
      {"short diff block", with([](PatchParts& p) { p.diff_len = 5000; }), false, "unexpected EOF"},
      // Both blocks are read in full before any record is checked.
      {"short diff block behind a bad record", with([](PatchParts& p) {
         p.ctrl = {{4, 1, 0}};
         p.new_size = 5;
         p.diff_len = 5000;
       }),
       false, "unexpected EOF"},
      {"short diff block behind a missing record", with([](PatchParts& p) {
         p.new_size = 9;
         p.diff_len = 5000;
       }),
       false, "unexpected EOF"},
      {"patch ends where the diff block starts", valid.substr(0, diff_at), false, "EOF"},
      {"patch cut inside the diff stream", valid.substr(0, diff_at + diff.size() / 2), false, "unexpected EOF"},
      // The whole diff stream follows, but past the length the header gives it.
      {"diff stream longer than its block",
       Layout(good.ctrl, diff, static_cast<int64_t>(diff.size() / 2), testsupport::Bz2("de"), 5), true, nullptr},
      {"add past the end", with([](PatchParts& p) {
         p.ctrl = {{4, 1, 0}};
         p.new_size = 5;
       }),
       true, nullptr},
      {"negative add", with([](PatchParts& p) {
         p.ctrl = {{-1, 1, 0}};
         p.new_size = 5;
       }),
       true, nullptr},
      {"copy past the end", with([](PatchParts& p) {
         p.ctrl = {{3, 3, 0}};
         p.new_size = 5;
       }),
       true, nullptr},
      {"negative copy", with([](PatchParts& p) {
         p.ctrl = {{3, -2, 0}};
         p.new_size = 5;
       }),
       true, nullptr},
      {"control stream ends early", with([](PatchParts& p) { p.new_size = 9; }), false, "EOF"},
      {"control record cut short", with([](PatchParts& p) {
         p.raw_ctrl = true;
         p.ctrl_block = testsupport::Bz2(std::string(30, '\0'));
         p.new_size = 5;
       }),
       false, "unexpected EOF"},
      {"control block not bzip2", with([](PatchParts& p) {
         p.raw_ctrl = true;
         p.ctrl_block = "not bzip2 at all";
         p.new_size = 5;
       }),
       false, "bzip2 data invalid: bad magic value"},
      {"diff stream too short", with([](PatchParts& p) { p.diff = "ab"; }), true, nullptr},
      {"extra stream too short", with([](PatchParts& p) { p.extra = "d"; }), true, nullptr},
      {"extra stream not bzip2", valid.substr(0, valid.size() - testsupport::Bz2("de").size()) + "garbage!", true,
       nullptr},
      {"extra stream missing", valid.substr(0, valid.size() - testsupport::Bz2("de").size()), true, nullptr},
      // Each record is used before the next is read: a short extra stream is found before the
      // control stream runs out.
      {"extra stream too short before the records run out", with([](PatchParts& p) {
         p.extra = "d";
         p.new_size = 9;
       }),
       true, nullptr},
      {"one record too many that makes no progress", with([](PatchParts& p) {
         p.ctrl = std::vector<Ctrl>(1 + 1024 + 1, Ctrl{0, 0, 0});
         p.ctrl.push_back({1, 0, 0});
         p.diff = "x";
         p.new_size = 1;
       }),
       true, nullptr},
      {"records that make no progress", with([](PatchParts& p) {
         p.ctrl = std::vector<Ctrl>(2000, Ctrl{0, 0, 1});
         p.new_size = 1;
       }),
       true, nullptr},
  };
  for (const CorruptCase& c : cases) {
    auto got = Apply("abc", c.patch);
    ASSERT_FALSE(got) << c.name;
    if (c.corrupt) {
      EXPECT_TRUE(got.error().Is(ErrCorrupt())) << c.name << ": " << got.error().message();
    } else {
      EXPECT_FALSE(got.error().Is(ErrCorrupt())) << c.name;
      EXPECT_EQ(got.error().message(), c.message) << c.name;
    }
  }
}

// The diff block is read as a section of the patch: whatever its bzip2 stream leaves of it is
// skipped, and it must be there in full.
TEST(Patch, DiffBlockSection) {
  const std::vector<Ctrl> ctrl = {{3, 2, 0}};
  const std::string diff = testsupport::Bz2("\x01\x02\x03"), extra = testsupport::Bz2("de");
  for (size_t trailing : {size_t{1}, size_t{100}, size_t{40000}}) {
    std::string section = diff + std::string(trailing, 'Z');
    auto got = Apply("abc", Layout(ctrl, section, static_cast<int64_t>(section.size()), extra, 5));
    ASSERT_TRUE(got) << trailing << ": " << got.error().message();
    EXPECT_EQ(*got, "bdfde") << trailing;
  }

  // With nothing to build the block is not decoded, but it is still read to its end.
  auto got = Apply("abc", Layout({}, "not bzip2", 9, "", 0));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "");
  got = Apply("abc", Layout({}, "not bzip2", 10, "", 0));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(stream::ErrUnexpectedEOF())) << got.error().message();
}

// The old content as the update path hands it over: a file, read from where it stands when the
// patch begins. One that cannot be read at positions is read whole.
TEST(Patch, OldContentFromAFile) {
  std::string old_data = Random(200000, 11);
  std::string new_data = old_data.substr(70000) + Random(1000, 12) + old_data.substr(0, 90000);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Join("old"), old_data);
  testsupport::WriteFile(dir.Join("new"), new_data);
  ASSERT_EQ(testsupport::RunBsdiff(dir.Join("old"), dir.Join("new"), dir.Join("patch")), "");
  std::string patch = testsupport::ReadFile(dir.Join("patch"));

  testsupport::WriteFile(dir.Join("prefixed"), "#!prefix" + old_data);
  auto f = stream::File::OpenRead(dir.Join("prefixed"));
  ASSERT_TRUE(f) << f.error().message();
  std::string prefix;
  ASSERT_TRUE(stream::ReadFull(*f, prefix, 8));
  auto got = ApplyWith(*f, patch, {});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(*got == new_data);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  stream::File r(platform::File::Adopt(fds[0], "pipe")), w(platform::File::Adopt(fds[1], "pipe"));
  ASSERT_TRUE(stream::WriteAll(w, std::string_view("abc")));
  ASSERT_TRUE(w.Close());
  PatchParts small{.ctrl = {{3, 2, 0}}, .diff = "\x01\x02\x03", .extra = "de"};
  got = ApplyWith(r, small.Build(), {});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "bdfde");
}

TEST(Patch, OldContentReadFailures) {
  PatchParts parts{.ctrl = {{2, 0, 0}, {2, 0, 0}}, .diff = std::string(4, '\0')};
  std::string patch = parts.Build();

  PositionedOld failing("abcd");
  failing.fail = base::Error("read old: input/output error");
  auto got = ApplyWith(failing, patch, {});
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error() == *failing.fail);  // the read error itself

  // A file that shrank since its size (4) was taken ends early, inside the second region or
  // where it starts.
  for (std::string_view left : {"abc", "ab"}) {
    PositionedOld shrunk(left, 4);
    got = ApplyWith(shrunk, patch, {});
    ASSERT_FALSE(got) << left;
    EXPECT_TRUE(got.error().Is(stream::ErrUnexpectedEOF())) << left << ": " << got.error().message();
  }

  // Old content read whole is read before any record is looked at: its error comes first.
  struct Failing : stream::Reader {
    base::Result<size_t> Read(std::span<uint8_t>) override { return base::Fail("read old: gone"); }
  } unreadable;
  PatchParts bad_record{.ctrl = {{9, 0, 0}}, .diff = std::string(4, '\0'), .new_size = 4};
  got = ApplyWith(unreadable, bad_record.Build(), {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "read old: gone");
}

// Control records are decoded as they are used, never kept: a patch with a great many of them
// needs no more memory than the new content and a few fixed buffers. (bzip2 keeps its own state,
// bounded by its block size, outside operator new.)
TEST(Patch, ManyControlRecordsAreNotKept) {
  constexpr int64_t kRecords = 200000;
  PatchParts parts{.ctrl = std::vector<Ctrl>(kRecords, Ctrl{1, 1, 1}),
                   .diff = std::string(kRecords, '\1'),
                   .extra = std::string(kRecords, 'x')};
  std::string patch = parts.Build();
  std::string old_data = Random(2 * kRecords, 13);
  std::string want(2 * kRecords, 'x');
  for (int64_t i = 0; i < kRecords; ++i) want[2 * i] = static_cast<char>(old_data[2 * i] + 1);

  for (bool positioned : {false, true}) {
    stream::SpanReader whole(old_data);
    PositionedOld at(old_data);
    stream::Reader& old = positioned ? static_cast<stream::Reader&>(at) : whole;
    stream::SpanReader p(patch);
    stream::StringWriter out;
    int64_t before = g_live.load();
    g_peak.store(before);
    auto st = Patch(old, out, p);
    int64_t peak = g_peak.load() - before;
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_TRUE(out.str() == want);
    // Kept records would take 24 bytes each, 4.8 MB here.
    int64_t bound = 2 * kRecords + (positioned ? 0 : 2 * kRecords) + (512 << 10);
    EXPECT_LT(peak, bound) << (positioned ? "positioned" : "whole");
  }
}

// The sink receives the new content and not a byte more, whatever its size: the sizes cross the
// short-string buffer and the points where a growing buffer doubles. A sink that takes a few
// bytes a call sees every byte once.
TEST(Patch, SinkReceivesExactlyTheNewSize) {
  struct Trickling : stream::Writer {
    std::string got;
    int calls = 0;
    base::Result<size_t> Write(std::span<const uint8_t> data) override {
      ++calls;
      size_t n = std::min<size_t>(data.size(), 7);
      got.append(reinterpret_cast<const char*>(data.data()), n);
      return n;
    }
  };
  const std::string old_data = "abcdefg";
  for (int64_t n : {0, 1, 15, 16, 19, 29, 30, 31, 33, 64, 1000, 65537}) {
    const std::string bytes = Random(static_cast<size_t>(n), static_cast<uint32_t>(n));
    std::string added = bytes;
    for (size_t i = 0; i < std::min(added.size(), old_data.size()); ++i) {
      added[i] = static_cast<char>(added[i] + old_data[i]);
    }
    struct Shape {
      PatchParts parts;
      const std::string& want;
    };
    const Shape shapes[] = {
        {{.ctrl = {{0, n, 6}}, .extra = bytes}, bytes},  // as bsdiff makes for unrelated files
        {{.ctrl = {{n, 0, 0}}, .diff = bytes}, added},
    };
    for (const Shape& s : shapes) {
      const std::string patch = s.parts.Build();
      auto got = Apply(old_data, patch);
      ASSERT_TRUE(got) << n << ": " << got.error().message();
      EXPECT_EQ(got->size(), static_cast<size_t>(n));
      EXPECT_TRUE(*got == s.want) << n;

      stream::SpanReader o(old_data), p(patch);
      Trickling sink;
      ASSERT_TRUE(Patch(o, sink, p)) << n;
      EXPECT_EQ(sink.got.size(), static_cast<size_t>(n));
      EXPECT_TRUE(sink.got == s.want) << n;
    }
  }
}

TEST(Patch, SinkErrorsAndNothingWrittenOnFailure) {
  struct Refusing : stream::Writer {
    int calls = 0;
    base::Result<size_t> Write(std::span<const uint8_t>) override {
      ++calls;
      return base::Fail("disk full");
    }
  };
  PatchParts good{.ctrl = {{3, 2, 0}}, .diff = std::string(3, '\0'), .extra = "de"};
  std::string patch = good.Build();
  {
    stream::SpanReader o("abc"), p(patch);
    Refusing sink;
    auto st = Patch(o, sink, p);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "disk full");
  }
  {
    std::string cut = patch.substr(0, patch.size() - testsupport::Bz2("de").size());
    stream::SpanReader o("abc"), p(cut);
    Refusing sink;
    EXPECT_FALSE(Patch(o, sink, p));
    EXPECT_EQ(sink.calls, 0);
  }
}

// Random damage must give an error or a result, never a crash or a read out of bounds (these
// run under the sanitizers too).
TEST(Patch, RandomDamageToARealPatch) {
  std::string old_data = Random(20000, 7);
  std::string new_data = old_data;
  new_data.insert(5000, Random(700, 8));
  new_data.erase(12000, 400);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Join("old"), old_data);
  testsupport::WriteFile(dir.Join("new"), new_data);
  ASSERT_EQ(testsupport::RunBsdiff(dir.Join("old"), dir.Join("new"), dir.Join("patch")), "");
  std::string patch = testsupport::ReadFile(dir.Join("patch"));
  ASSERT_EQ(*Apply(old_data, patch), new_data);

  std::mt19937 rng(12345);
  Limits limits;
  limits.max_new_size = 1 << 20;
  for (int round = 0; round < 400; ++round) {
    std::string p = patch;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % p.size();
      switch (rng() % 3) {
        case 0: p[at] = static_cast<char>(rng()); break;
        case 1: p.erase(at, rng() % 64); break;
        default: p.insert(at, std::string(rng() % 16, static_cast<char>(rng()))); break;
      }
      if (p.empty()) p = "B";
    }
    (void)Apply(old_data, p, limits);
  }
}

}  // namespace
}  // namespace binarydist
