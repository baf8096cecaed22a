// Files and directories as the program reaches them: open, exclusive create, read, write, sync,
// stat, link, copy, rename and remove, and an advisory lock between processes. Every function may
// be called from any thread; one File object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// What stat says of a file.
struct FileInfo {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits
  bool regular = false;
  bool directory = false;
  bool SameFile(const FileInfo& o) const { return device == o.device && inode == o.inode; }
};

// An open file, closed on destruction (where a close error is lost: call Close to see it).
// Errors read "<op> <path>: <system error text>".
class File {
 public:
  File() = default;
  File(File&& o) noexcept { *this = std::move(o); }
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  static base::Result<File> OpenRead(const std::string& path);
  // Creates `path` for writing. Anything already there fails it, a symbolic link included, so the
  // data never goes through someone else's file. The permission bits are `mode`, whatever the
  // umask says.
  static base::Result<File> CreateExclusive(const std::string& path, uint32_t mode);

  // Up to buf.size() bytes; 0 at the end.
  base::Result<size_t> Read(std::span<char> buf);
  base::Status WriteAll(std::string_view data);
  base::Status Sync();
  base::Result<FileInfo> Stat() const;
  base::Status Close();

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Stat of the path itself: a symbolic link is not followed.
base::Result<FileInfo> Lstat(const std::string& path);

// Removes a file, a symbolic link or an empty directory.
base::Status Remove(const std::string& path);

// Renames atomically within one file system: `to` names either its old file or `from`'s, never
// nothing.
base::Status Rename(const std::string& from, const std::string& to);

// Gives the file `existing` the further name `link`, which must not exist yet. Where the file
// system refuses hard links (none there, another device, too many links, the system's protection
// of links to other users' files) the error Is(ErrLinkRefused()).
base::Status HardLink(const std::string& existing, const std::string& link);
const base::Error& ErrLinkRefused();

// Copies the content and permission bits of the file `from` to `to`, which must not exist yet,
// and syncs the copy. A failed copy leaves nothing at `to`.
base::Status CopyFile(const std::string& from, const std::string& to);

// Makes the creations, renames and removals of names in a directory durable.
base::Status SyncDir(const std::string& dir);

// A fresh directory <temporary directory>/<prefix>-XXXXXX, removed with its contents on
// destruction. The temporary directory is $TMPDIR, or /tmp where that is unset or empty.
class TempDir {
 public:
  TempDir() = default;
  TempDir(TempDir&& o) noexcept { *this = std::move(o); }
  TempDir& operator=(TempDir&& o) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { RemoveAll(); }

  // Fails with "mkdtemp <template>: <system error text>".
  static base::Result<TempDir> Make(std::string_view prefix);

  const std::string& path() const { return path_; }
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  void RemoveAll();
  std::string path_;
};

// An exclusive advisory lock between processes, held on a lock file that exists while someone
// holds it or dies holding it (the system drops the lock of a dead process, and the next holder
// takes the file over). Only processes that take the same lock are kept out.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& o) noexcept { *this = std::move(o); }
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

  // Waits while another process (or another FileLock of this one) holds the lock.
  static base::Result<FileLock> Acquire(const std::string& path);
  // Removes the lock file, then lets the next holder in. Destruction does the same.
  void Release();

  bool held() const { return fd_ >= 0; }

 private:
  FileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace platform
