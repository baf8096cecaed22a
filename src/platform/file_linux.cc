/*
 * Implements the file layer for Linux over POSIX descriptors. Interruptible system calls go
 * through Retry, and failures are turned into "<op> <path>: <system error text>" by PathError.
 * File, TempDir and FileLock each own one resource: a descriptor, a directory path, or a locked
 * descriptor plus its name. Each gives that resource up on move or destruction. FileLock pairs
 * flock with removal of the lock file, and Acquire checks after locking that the name still leads
 * to the locked file.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/file.h"
#include "platform/platform.h"

namespace platform {
namespace {

base::Error PathError(std::string_view op, std::string_view path, int err) {
  return base::Error(std::string(op) + " " + std::string(path) + ": " + std::strerror(err));
}

// Both paths are joined with a space, for example "rename a b: No such file or directory".
base::Error TwoPathError(std::string_view op, std::string_view from, std::string_view to, int err) {
  return PathError(op, std::string(from) + " " + std::string(to), err);
}

// Repeats a system call that a signal interrupted.
template <typename F>
auto Retry(F call) {
  // Only a negative result with EINTR is retried; any other failure is returned with errno left
  // for the caller to read.
  for (;;) {
    auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

// The one write-all loop: 0 when all of `data` is written, else the error number.
int WriteLoop(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = Retry([&] { return ::write(fd, data.data(), data.size()); });
    if (n < 0) return errno;
    // A write that takes no bytes while data remains would loop forever, so it is reported as EIO.
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));  // a short write: the rest follows at once
  }
  return 0;
}

// mode keeps the low twelve bits, which are the permission plus setuid, setgid and sticky bits,
// while the file type goes into the two flags.
FileInfo Info(const struct stat& st) {
  return FileInfo{.device = static_cast<uint64_t>(st.st_dev),
                  .inode = static_cast<uint64_t>(st.st_ino),
                  .size = static_cast<uint64_t>(st.st_size),
                  .mode = static_cast<uint32_t>(st.st_mode & 07777),
                  .regular = S_ISREG(st.st_mode),
                  .directory = S_ISDIR(st.st_mode)};
}

}  // namespace

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed before the other's is taken; the self-move check keeps
    // an object from closing its own.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<File> File::OpenRead(const std::string& path) {
  int fd = Retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return base::Fail(PathError("open", path, errno));
  return File(fd, path);
}

// O_EXCL with O_CREAT fails on any existing name, including a symbolic link, and open filters
// `mode` through the umask. kExact then sets the exact bits with fchmod. Because f already owns
// the descriptor, the early return closes it.
base::Result<File> File::CreateExclusive(const std::string& path, uint32_t mode, Perm perm) {
  int fd = Retry([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  });
  if (fd < 0) return base::Fail(PathError("open", path, errno));
  File f(fd, path);
  if (perm == Perm::kExact && ::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
    return base::Fail(PathError("chmod", path, errno));
  }
  return f;
}

// Creates a missing file with `mode` filtered by the umask and never truncates; O_APPEND puts
// every write at the current end.
base::Result<File> File::OpenAppend(const std::string& path, uint32_t mode) {
  int fd =
      Retry([&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)); });
  if (fd < 0) return base::Fail(PathError("open", path, errno));
  return File(fd, path);
}

base::Result<size_t> File::Read(std::span<char> buf) {
  ssize_t n = Retry([&] { return ::read(fd_, buf.data(), buf.size()); });
  if (n < 0) return base::Fail(PathError("read", path_, errno));
  return static_cast<size_t>(n);
}

// pread leaves the file position where Read put it. Any offset at or beyond the largest off_t
// reads nothing, and `want` is clamped so that at + want never passes it. For example, at = 2^63
// gives 0 bytes with no error.
base::Result<size_t> File::ReadAt(std::span<char> buf, uint64_t at) {
  const uint64_t max = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  if (at >= max) return 0;  // beyond any file
  // A regular file reads short only at its end; keep going so callers can rely on that.
  size_t got = 0;
  while (got < buf.size()) {
    size_t want = std::min<uint64_t>(buf.size() - got, max - at);
    ssize_t n = Retry([&] { return ::pread(fd_, buf.data() + got, want, static_cast<off_t>(at)); });
    if (n < 0) return base::Fail(PathError("read", path_, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return got;
}

base::Result<LargeBuffer> File::ReadAll() {
  // Straight into a buffer sized from the file, with one byte more so that the end shows in the
  // same read.
  struct stat st;
  // A 300000-byte file gets a 300001-byte buffer: the read that returns 0 into the spare byte ends
  // the loop without growing. Without a usable size (an empty file, a pipe, a failed fstat) the
  // buffer starts at 64 KiB and doubles each time it fills.
  size_t want = ::fstat(fd_, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t{1} << 16;
  auto buf = LargeBuffer::Allocate(want);
  size_t len = 0;
  while (buf) {
    if (len == buf->size()) {
      // A failed allocation leaves the error in buf, which ends the loop and is reported below
      // with this path.
      auto bigger = LargeBuffer::Allocate(buf->size() * 2);
      if (bigger) std::memcpy(bigger->data(), buf->data(), len);
      buf = std::move(bigger);
      continue;
    }
    // A read error ends ReadAll with Read's own message, for example "read <dir>: Is a directory".
    ARV_TRY(size_t n, Read(std::span<char>(buf->data() + len, buf->size() - len)));
    if (n == 0) break;
    len += n;
  }
  if (!buf) return base::Fail("read " + path_ + ": " + buf.error().message());
  // Truncate shrinks only the reported size to the bytes read.
  buf->Truncate(len);
  return std::move(*buf);
}

base::Status File::WriteAll(std::string_view data) {
  if (int err = WriteLoop(fd_, data); err != 0) return base::Fail(PathError("write", path_, err));
  return {};
}

base::Status File::Sync() {
  if (Retry([&] { return ::fsync(fd_); }) != 0) return base::Fail(PathError("sync", path_, errno));
  return {};
}

base::Result<FileInfo> File::Stat() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return base::Fail(PathError("stat", path_, errno));
  return Info(st);
}

base::Status File::Close() {
  // fd_ is cleared first, so a later Close or the destructor never closes the same number again.
  int fd = std::exchange(fd_, -1);
  // Linux releases the descriptor even when close reports an error: never retried.
  if (fd >= 0 && ::close(fd) != 0) return base::Fail(PathError("close", path_, errno));
  return {};
}

base::Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return base::Fail(PathError("stat", path, errno));
  return Info(st);
}

base::Result<FileInfo> Lstat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return base::Fail(PathError("lstat", path, errno));
  return Info(st);
}

// unlink comes first. Linux answers EISDIR for a directory, and EPERM is tried the same way. An
// rmdir error such as ENOTEMPTY replaces unlink's error, except ENOTDIR, which means the path was
// no directory and unlink's reason stands.
base::Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  int err = errno;
  // Linux says EISDIR for a directory; the error of rmdir is the one that tells why it stays.
  if (err == EISDIR || err == EPERM) {
    if (::rmdir(path.c_str()) == 0) return {};
    if (errno != ENOTDIR) err = errno;
  }
  return base::Fail(PathError("remove", path, err));
}

base::Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return base::Fail(TwoPathError("rename", from, to, errno));
  return {};
}

const base::Error& ErrLinkRefused() {
  // A function-local static, built once on first use, so every refusal wraps the same Error
  // object.
  static const base::Error e("the file system refuses the hard link");
  return e;
}

base::Status HardLink(const std::string& existing, const std::string& link) {
  if (::link(existing.c_str(), link.c_str()) == 0) return {};
  int err = errno;
  base::Error e = TwoPathError("link", existing, link, err);
  // Only these error numbers count as a refusal, and the full link message is kept inside the
  // wrapper. EEXIST, ENOENT and the rest come back plain.
  if (err == EPERM || err == EXDEV || err == EMLINK || err == EOPNOTSUPP) {
    return base::Fail(ErrLinkRefused().Wrap(e.message()));
  }
  return base::Fail(std::move(e));
}

// The copy gets the source's permission bits through CreateExclusive. A failure before `to` is
// created returns with nothing made, and an existing `to` fails creation and is left alone. Any
// failure while copying, syncing or closing closes the copy and removes it.
base::Status CopyFile(const std::string& from, const std::string& to) {
  ARV_TRY(File in, File::OpenRead(from));
  ARV_TRY(FileInfo info, in.Stat());
  ARV_TRY(File out, File::CreateExclusive(to, info.mode));
  auto copy = [&]() -> base::Status {
    std::string buf(size_t{1} << 16, '\0');
    for (;;) {
      ARV_TRY(size_t n, in.Read(buf));
      if (n == 0) break;
      ARV_CHECK(out.WriteAll(std::string_view(buf.data(), n)));
    }
    ARV_CHECK(out.Sync());
    // Close's error counts as a failed copy, so it too removes `to`.
    return out.Close();
  };
  if (auto st = copy(); !st) {
    (void)out.Close();
    (void)Remove(to);
    return st;
  }
  return {};
}

base::Status SyncDir(const std::string& dir) {
  int fd = Retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return base::Fail(PathError("open", dir, errno));
  int rc = Retry([&] { return ::fsync(fd); });
  // errno is saved before close, which could overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0) return base::Fail(PathError("sync", dir, err));
  return {};
}

base::Status WriteAll(int fd, std::string_view data) {
  // Text still buffered by stdio for the standard streams is flushed first, so it comes out before
  // the raw bytes.
  if (fd == kStdout) std::fflush(stdout);
  if (fd == kStderr) std::fflush(stderr);
  // The message carries no path, only "write: <system error text>".
  if (int err = WriteLoop(fd, data); err != 0) return base::Fail(std::string("write: ") + std::strerror(err));
  return {};
}

TempDir& TempDir::operator=(TempDir&& o) noexcept {
  if (this != &o) {
    // The directory held so far is removed before the other's path is taken; the other is left
    // empty, so its destructor removes nothing.
    RemoveAll();
    path_ = std::exchange(o.path_, {});
  }
  return *this;
}

base::Result<TempDir> TempDir::Make(std::string_view prefix) {
  std::string tmpl = Getenv("TMPDIR").value_or("");
  if (tmpl.empty()) tmpl = "/tmp";
  tmpl += "/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp fills in the XXXXXX of tmpl in place and creates the directory with mode 0700.
  if (::mkdtemp(tmpl.data()) == nullptr) return base::Fail("mkdtemp " + tmpl + ": " + std::strerror(errno));
  return TempDir(std::move(tmpl));
}

void TempDir::RemoveAll() {
  if (path_.empty()) return;
  std::error_code ec;
  // path_ is emptied first, so a second call does nothing; removal errors are ignored through the
  // error_code.
  std::filesystem::remove_all(std::exchange(path_, {}), ec);
}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    Release();
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

base::Result<FileLock> FileLock::Acquire(const std::string& path) {
  for (;;) {
    // O_NOFOLLOW refuses a symbolic link at the name (ELOOP), and flock needs only a read-only
    // descriptor. O_CREAT makes the file for the first holder but creates no missing parent
    // directories.
    int fd = Retry([&] { return ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644); });
    if (fd < 0) return base::Fail(PathError("open", path, errno));
    auto fail = [&](std::string_view op) {
      // errno is read before close can change it.
      base::Error e = PathError(op, path, errno);
      ::close(fd);
      return base::Fail(std::move(e));
    };
    if (Retry([&] { return ::flock(fd, LOCK_EX); }) != 0) return fail("lock");
    // The last holder removes the file as it lets go: a lock taken on a file that no longer has
    // the name keeps nobody out, so it is given up and taken again on the file the name has now.
    struct stat held, named;
    if (::fstat(fd, &held) != 0) return fail("stat");
    // A missing name (ENOENT) means the previous holder removed the file after this one was
    // opened. The name now leading to a different file means it was created anew. Either way the
    // loop closes and starts over.
    if (::lstat(path.c_str(), &named) != 0) {
      if (errno != ENOENT) return fail("lstat");
    } else if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return FileLock(fd, path);
    }
    ::close(fd);
  }
}

// The name is removed before the descriptor closes. A process already waiting on this file wakes
// holding a file without its name and starts over, rather than keeping a lock whose file vanishes
// under it. Errors of unlink and close are ignored.
void FileLock::Release() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(std::exchange(fd_, -1));
}

}  // namespace platform
