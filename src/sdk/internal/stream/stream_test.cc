#include "sdk/internal/stream/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/files.h"

namespace stream {
namespace {

// Hands out data a few bytes at a time, as a network body does.
class Trickle : public Reader {
 public:
  explicit Trickle(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override {
    size_t n = std::min<size_t>({buf.size(), 3, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

TEST(Stream, ReadFullAndExactly) {
  Trickle t("abcdefg");
  std::string four;
  ASSERT_TRUE(ReadFull(t, four, 4));
  EXPECT_EQ(four, "abcd");
  auto rest = ReadExactly(t, 5);
  ASSERT_FALSE(rest);
  EXPECT_TRUE(rest.error().Is(ErrUnexpectedEOF()));
  auto none = ReadExactly(t, 1);
  EXPECT_TRUE(none.error().Is(ErrEOF()));

  // A stated length far beyond the data costs only the data.
  Trickle small("xyz");
  auto huge = ReadExactly(small, uint64_t{1} << 60);
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().Is(ErrUnexpectedEOF()));
}

// A length-prefixed block is read without a byte of what follows it, whatever the length: the
// sizes cross the short-string buffer, the first read step and the doubling that follows it.
TEST(Stream, ReadExactlyStopsAtItsLength) {
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  testsupport::TempDir dir("arvstream");
  const std::string path = dir.Write("f", data);
  for (size_t n : {0, 1, 15, 16, 19, 29, 30, 31, 45, 65535, 65536, 65537, 100000, 131073, 200000}) {
    SpanReader sized(data);
    Trickle unsized(data.substr(0, n + 10));
    auto file = File::OpenRead(path);
    ASSERT_TRUE(file) << file.error().message();
    Reader* sources[] = {&sized, &unsized, &*file};
    for (Reader* r : sources) {
      auto got = ReadExactly(*r, n);
      ASSERT_TRUE(got) << n << ": " << got.error().message();
      EXPECT_EQ(got->size(), n);
      EXPECT_TRUE(*got == std::string_view(data).substr(0, n)) << n;
      uint8_t next = 0;
      ASSERT_TRUE(ReadFull(*r, {&next, 1})) << n;
      EXPECT_EQ(next, static_cast<uint8_t>(data[n])) << n;
    }
  }
}

TEST(Stream, Limits) {
  Trickle exact("12345");
  auto all = ReadAll(exact, 5);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, "12345");

  Trickle over("123456");
  auto too_much = ReadAll(over, 5);
  ASSERT_FALSE(too_much);
  EXPECT_EQ(too_much.error().message(), "stream exceeds the limit of 5 bytes");

  Trickle body("123456");
  LimitReader lim(body, 5, "download");
  auto cut = ReadAll(lim, 100);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "download exceeds the limit of 5 bytes");

  Trickle fits("12345");
  LimitReader ok(fits, 5, "download");
  EXPECT_EQ(*ReadAll(ok, 100), "12345");
}

TEST(Stream, StringWriterTakesOwnership) {
  StringWriter w;
  ASSERT_TRUE(w.WriteOwned("first"));
  ASSERT_TRUE(WriteAll(w, std::string_view("+more")));
  EXPECT_EQ(w.str(), "first+more");
}

// Positioned reads count from the file position at the time and leave it where it was.
TEST(Stream, FileReadAt) {
  testsupport::TempDir dir("arvstream");
  auto f = File::OpenRead(dir.Write("f", "headerpayload"));
  ASSERT_TRUE(f) << f.error().message();
  std::string head;
  ASSERT_TRUE(ReadFull(*f, head, 6));
  ASSERT_EQ(head, "header");

  ReaderAt& at = *f;
  std::string buf(4, '\0');
  ASSERT_TRUE(ReadFullAt(at, Bytes(buf), 3));
  EXPECT_EQ(buf, "load");
  EXPECT_EQ(*f->SizeHint(), 7u);
  EXPECT_EQ(*at.ReadAt(Bytes(buf), 5), 2u);  // short only at the end
  EXPECT_EQ(buf.substr(0, 2), "ad");
  EXPECT_EQ(*at.ReadAt(Bytes(buf), 7), 0u);
  EXPECT_EQ(*at.ReadAt(Bytes(buf), UINT64_MAX), 0u);
  EXPECT_TRUE(ReadFullAt(at, Bytes(buf), 5).error().Is(ErrUnexpectedEOF()));
  EXPECT_TRUE(ReadFullAt(at, Bytes(buf), 7).error().Is(ErrEOF()));

  std::string rest;
  ASSERT_TRUE(ReadFull(*f, rest, 7));  // the stream position did not move
  EXPECT_EQ(rest, "payload");

  // Something that cannot be read at positions says so.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  File r(platform::File::Adopt(fds[0], "pipe")), w(platform::File::Adopt(fds[1], "pipe"));
  auto none = r.ReadAt(Bytes(buf), 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message().rfind("read pipe: ", 0), 0u) << none.error().message();
}

}  // namespace
}  // namespace stream
