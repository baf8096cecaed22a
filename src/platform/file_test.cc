/*
 * Tests the Linux file layer on real files in a fresh temporary directory per test. It covers
 * creation modes and refusals, reading by position and whole, stat through links, raw descriptor
 * writes, removal, hard links, copies, directory sync, TempDir cleanup and FileLock exclusion.
 * Tests that change the umask or TMPDIR set it back right after the call under test, before any
 * assertion can return early.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "testsupport/files.h"

namespace platform {
namespace {

class Files : public ::testing::Test {
 protected:
  // Every test makes its files under this directory, so names like "victim" or "log" never meet
  // across tests.
  testsupport::TempDir dir_{"arvplatform"};
};

TEST_F(Files, CreateExclusiveRefusesWhatIsThere) {
  std::string victim = dir_.Write("victim", "precious");
  std::string p = dir_.Join("new");
  ::umask(077);  // the mode asked for wins over the umask
  auto f = File::CreateExclusive(p, 0755);
  ::umask(022);
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_TRUE(f->WriteAll("content"));
  ASSERT_TRUE(f->Sync());
  ASSERT_TRUE(f->Close());
  EXPECT_EQ(testsupport::ReadFile(p), "content");
  EXPECT_EQ(Lstat(p)->mode, 0755u);

  // A symbolic link to victim must fail with "File exists" rather than write through, which the
  // unchanged "precious" confirms.
  ASSERT_EQ(::symlink(victim.c_str(), dir_.Join("link").c_str()), 0);
  for (const char* name : {"new", "link", "victim"}) {
    auto again = File::CreateExclusive(dir_.Join(name), 0644);
    ASSERT_FALSE(again) << name;
    EXPECT_EQ(again.error().message(), "open " + dir_.Join(name) + ": File exists");
  }
  EXPECT_EQ(testsupport::ReadFile(victim), "precious");
}

TEST_F(Files, CreateWithTheUmask) {
  ::umask(027);
  // With kUmask the mode passes through the umask: 0666 & ~027 = 0640. OpenAppend goes the same
  // way, giving 0640 too.
  auto f = File::CreateExclusive(dir_.Join("masked"), 0666, File::Perm::kUmask);
  auto log = File::OpenAppend(dir_.Join("log"), 0666);
  ::umask(022);
  ASSERT_TRUE(f && log);
  EXPECT_EQ(Lstat(dir_.Join("masked"))->mode, 0640u);
  EXPECT_EQ(Lstat(dir_.Join("log"))->mode, 0640u);
}

TEST_F(Files, OpenAppendKeepsWhatIsThere) {
  std::string p = dir_.Write("log", "one\n");
  for (const char* line : {"two\n", "three\n"}) {
    // Each open keeps what is there and appends after it. A missing parent directory fails the
    // open with ENOENT rather than being created.
    auto f = File::OpenAppend(p, 0644);
    ASSERT_TRUE(f) << f.error().message();
    ASSERT_TRUE(f->WriteAll(line));
    ASSERT_TRUE(f->Close());
  }
  EXPECT_EQ(testsupport::ReadFile(p), "one\ntwo\nthree\n");
  EXPECT_EQ(File::OpenAppend(dir_.Join("no/log"), 0644).error().message(),
            "open " + dir_.Join("no/log") + ": No such file or directory");
}

TEST_F(Files, ReadAtAndReadAll) {
  std::string content(300000, '\0');
  // Varied bytes, so a read at the wrong offset shows up as a mismatch.
  for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>(i * 7 + i / 251);
  auto f = File::OpenRead(dir_.Write("f", content));
  ASSERT_TRUE(f) << f.error().message();
  char head[10];
  // Moves the file position to 10; the ReadAt calls below must leave it there.
  ASSERT_EQ(*f->Read(head), 10u);

  struct Case {
    uint64_t at;
    size_t want, got;
  };
  // The cases cover a plain read, one spanning many pages, a short read of 3 of 8 at the end, 0 at
  // the end, and 0 without error at offsets beyond the largest off_t.
  const Case cases[] = {
      {0, 5, 5},          {1000, 70000, 70000},     {content.size() - 3, 8, 3}, {content.size(), 8, 0},
      {UINT64_MAX, 8, 0}, {uint64_t{1} << 63, 8, 0}};
  for (const Case& c : cases) {
    std::string buf(c.want, '\0');
    auto n = f->ReadAt(buf, c.at);
    ASSERT_TRUE(n) << c.at << ": " << n.error().message();
    EXPECT_EQ(*n, c.got) << c.at;
    // The offset is clamped to the size, so substr does not throw for the offsets past the end.
    EXPECT_TRUE(buf.substr(0, *n) == content.substr(std::min<uint64_t>(c.at, content.size()), c.got)) << c.at;
  }
  // The read position stayed where Read left it.
  auto rest = f->ReadAll();
  ASSERT_TRUE(rest) << rest.error().message();
  // ReadAll continues from position 10, so it returns everything but the first ten bytes.
  EXPECT_TRUE(rest->view() == std::string_view(content).substr(10));

  auto empty = File::OpenRead(dir_.Write("empty", ""));
  // Size 0 from fstat picks the 64 KiB start; the first read returns 0 and the result is empty.
  EXPECT_EQ(empty->ReadAll()->size(), 0u);
  auto dir = File::OpenRead(dir_.path());
  // Opening a directory read-only succeeds; only the read fails, with EISDIR.
  EXPECT_EQ(dir->ReadAll().error().message(), "read " + dir_.path() + ": Is a directory");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Pipe ends have no position: ReadAt fails with ESPIPE, while ReadAll works by growing its
  // buffer, since fstat gives no size.
  File r = File::Adopt(fds[0], "pipe"), w = File::Adopt(fds[1], "pipe");
  ASSERT_TRUE(w.WriteAll("through the pipe"));
  ASSERT_TRUE(w.Close());
  char buf[4];
  EXPECT_EQ(r.ReadAt(buf, 0).error().message(), "read pipe: Illegal seek");
  EXPECT_EQ(std::string(r.ReadAll()->view()), "through the pipe");
}

TEST_F(Files, StatFollowsLinks) {
  std::string target = dir_.Write("target", "12345", 0600);
  ASSERT_EQ(::symlink(target.c_str(), dir_.Join("link").c_str()), 0);
  auto st = Stat(dir_.Join("link"));
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(st->regular);
  EXPECT_EQ(st->size, 5u);
  EXPECT_TRUE(st->SameFile(*Lstat(target)));
  EXPECT_FALSE(Lstat(dir_.Join("link"))->regular);
  EXPECT_EQ(Stat(dir_.Join("missing")).error().message(),
            "stat " + dir_.Join("missing") + ": No such file or directory");
}

TEST_F(Files, WriteAllToADescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  // The reader drains the pipe at the same time; without it the 1 MiB write would block once the
  // pipe is full.
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  });
  const std::string big(1 << 20, 'x');  // far more than the pipe holds: short writes continue
  EXPECT_TRUE(WriteAll(fds[1], big));
  ::close(fds[1]);
  reader.join();
  EXPECT_TRUE(got == big);
  // The closed descriptor gives EBADF, and the message carries no path.
  EXPECT_EQ(WriteAll(fds[1], "x").error().message(), "write: Bad file descriptor");
  ::close(fds[0]);
}

TEST_F(Files, RemoveTakesFilesLinksAndEmptyDirectories) {
  dir_.Write("file", "x");
  ASSERT_EQ(::symlink(dir_.Join("file").c_str(), dir_.Join("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir_.Join("empty").c_str(), 0755), 0);
  for (const char* name : {"link", "file", "empty"}) {
    // Each removal must leave nothing at the name; the link goes first, while its target still
    // exists.
    EXPECT_TRUE(Remove(dir_.Join(name))) << name;
    EXPECT_FALSE(testsupport::Exists(dir_.Join(name))) << name;
  }
  dir_.Write("full/inside", "x");
  struct Case {
    const char* name;
    std::string message;
  };
  // For a full directory, rmdir's ENOTEMPTY replaces unlink's EISDIR. For a missing name, unlink's
  // ENOENT stands, and the file inside the directory survives.
  const Case cases[] = {
      {"full", "remove " + dir_.Join("full") + ": Directory not empty"},
      {"missing", "remove " + dir_.Join("missing") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    auto st = Remove(dir_.Join(c.name));
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().message(), c.message);
  }
  EXPECT_EQ(testsupport::ReadFile(dir_.Join("full/inside")), "x");
}

TEST_F(Files, HardLinkNamesTheSameFile) {
  std::string a = dir_.Write("a", "build 1", 0755);
  ASSERT_TRUE(HardLink(a, dir_.Join("b")));
  EXPECT_TRUE(Lstat(a)->SameFile(*Lstat(dir_.Join("b"))));
  // Replacing one name leaves the other naming the old file.
  std::string c = dir_.Write("c", "build 2");
  // Rename replaces only the name `a`; `b` still names the file holding "build 1".
  ASSERT_TRUE(Rename(c, a));
  EXPECT_EQ(testsupport::ReadFile(a), "build 2");
  EXPECT_EQ(testsupport::ReadFile(dir_.Join("b")), "build 1");

  struct Case {
    const char* from;
    const char* to;
    std::string message;
  };
  const Case cases[] = {
      {"a", "b", "link " + dir_.Join("a") + " " + dir_.Join("b") + ": File exists"},
      {"missing", "d", "link " + dir_.Join("missing") + " " + dir_.Join("d") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    auto st = HardLink(dir_.Join(c.from), dir_.Join(c.to));
    ASSERT_FALSE(st) << c.from;
    EXPECT_EQ(st.error().message(), c.message);
    // EEXIST and ENOENT are ordinary failures, not refusals.
    EXPECT_FALSE(st.error().Is(ErrLinkRefused())) << c.from;
  }
}

TEST_F(Files, CopyFileKeepsContentAndMode) {
  // 200000 bytes is more than the 64 KiB copy chunk, so the loop runs several times.
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>(i * 31);
  std::string from = dir_.Write("from", content, 0750);
  ASSERT_TRUE(CopyFile(from, dir_.Join("to")));
  EXPECT_TRUE(testsupport::ReadFile(dir_.Join("to")) == content);
  EXPECT_EQ(Lstat(dir_.Join("to"))->mode, 0750u);
  // The copy is a separate file with its own inode, not a link.
  EXPECT_FALSE(Lstat(from)->SameFile(*Lstat(dir_.Join("to"))));

  // Nothing is overwritten, and a failed copy leaves nothing behind.
  dir_.Write("there", "kept");
  // CreateExclusive refuses the existing destination before anything is written, so "kept" stays.
  EXPECT_FALSE(CopyFile(from, dir_.Join("there")));
  EXPECT_EQ(testsupport::ReadFile(dir_.Join("there")), "kept");
  EXPECT_FALSE(CopyFile(dir_.Join("missing"), dir_.Join("nothing")));
  EXPECT_FALSE(testsupport::Exists(dir_.Join("nothing")));
  ASSERT_EQ(::mkdir(dir_.Join("sub").c_str(), 0755), 0);
  // Opening the directory succeeds and the copy file is created; the read then fails with EISDIR,
  // and the copy is removed.
  EXPECT_FALSE(CopyFile(dir_.Join("sub"), dir_.Join("dir-copy")));  // a directory reads as an error
  EXPECT_FALSE(testsupport::Exists(dir_.Join("dir-copy")));
}

TEST_F(Files, SyncDir) {
  EXPECT_TRUE(SyncDir(dir_.path()));
  EXPECT_EQ(SyncDir(dir_.Join("missing")).error().message(),
            "open " + dir_.Join("missing") + ": No such file or directory");
}

TEST_F(Files, TempDirGoesWithItsContents) {
  std::string path;
  {
    auto made = TempDir::Make("arvtemp");
    ASSERT_TRUE(made) << made.error().message();
    TempDir moved = std::move(*made);
    // Moving leaves `made` with an empty path, so only `moved` removes the directory, at the end
    // of this block.
    EXPECT_TRUE(made->path().empty());
    path = moved.path();
    EXPECT_TRUE(Lstat(path)->directory);
    // mkdtemp creates the directory with mode 0700 regardless of the umask.
    EXPECT_EQ(Lstat(path)->mode, 0700u);
    ASSERT_EQ(::mkdir(moved.Join("sub").c_str(), 0755), 0);
    testsupport::WriteFile(moved.Join("sub/file"), "x");
  }
  // remove_all took the nested directory and file with it.
  EXPECT_FALSE(testsupport::Exists(path));

  // It is made under $TMPDIR, or /tmp where that is unset or empty.
  const char* saved = std::getenv("TMPDIR");
  // The value is copied, since setenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", dir_.Join("missing").c_str(), 1);
  auto failed = TempDir::Make("arvtemp");
  ::setenv("TMPDIR", "", 1);
  auto fallback = TempDir::Make("arvtemp");
  if (saved)
    ::setenv("TMPDIR", keep.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("mkdtemp " + dir_.Join("missing") + "/arvtemp-"));
  EXPECT_TRUE(failed.error().message().ends_with(": No such file or directory")) << failed.error().message();
  ASSERT_TRUE(fallback) << fallback.error().message();
  EXPECT_EQ(fallback->path().rfind("/tmp/arvtemp-", 0), 0u) << fallback->path();
}

// Holders on several threads (each lock is its own open file, as in separate processes) are
// never inside at once, also while the lock file is removed and made anew between holders.
TEST_F(Files, FileLockKeepsOtherHoldersOut) {
  const std::string path = dir_.Join(".tool.lock");
  // fetch_add returning anything but 0 means another holder was inside at the same moment.
  std::atomic<int> inside{0}, overlaps{0}, errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; i++) {
        auto lock = FileLock::Acquire(path);
        if (!lock) {
          errors++;
          continue;
        }
        if (inside.fetch_add(1) != 0) overlaps++;
        std::this_thread::yield();
        inside.fetch_sub(1);
        // Release removes the file each time, so the next Acquire often creates it anew and must
        // pass the name check after locking.
        lock->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  // The last Release removed the lock file.
  EXPECT_FALSE(testsupport::Exists(path));
}

TEST_F(Files, FileLockTakesOverAStaleFile) {
  // A file nobody holds a lock on is locked and used as it stands, since its name still leads to
  // it.
  const std::string path = dir_.Write(".tool.lock", "");  // left by a holder that died
  {
    auto lock = FileLock::Acquire(path);
    ASSERT_TRUE(lock) << lock.error().message();
    EXPECT_TRUE(lock->held());
    // The moved-from lock's destructor does nothing; the file stays until `moved` goes out of
    // scope.
    FileLock moved = std::move(*lock);
    EXPECT_TRUE(testsupport::Exists(path));
  }
  EXPECT_FALSE(testsupport::Exists(path));

  // A link planted at the lock's name is not followed.
  std::string victim = dir_.Write("victim", "precious");
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
  auto lock = FileLock::Acquire(path);
  ASSERT_FALSE(lock);
  // O_NOFOLLOW makes open fail with ELOOP, and the link's target is untouched.
  EXPECT_EQ(lock.error().message(), "open " + path + ": Too many levels of symbolic links");
  EXPECT_EQ(testsupport::ReadFile(victim), "precious");
  // O_CREAT makes no missing parent directory, so the open fails.
  EXPECT_FALSE(FileLock::Acquire(dir_.Join("missing/.lock")));
}

}  // namespace
}  // namespace platform
