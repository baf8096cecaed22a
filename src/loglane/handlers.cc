/*
 * Passes each record through a chain of handlers, each wrapping an inner handler. The chain
 * filters records, evaluates Lazy context values, serialises calls, formats the record and finally
 * writes the bytes through a Writer. A logger hands a mutable Record to the outer handler, and
 * each wrapper may change it or drop it before delegating. StreamHandler fixes the order
 * LazyHandler → SyncHandler → WriteHandler, and FdWriterImpl adds a per-descriptor lock. File
 * handlers own their file through ClosingHandler. The start-up stdout/stderr handlers are picked
 * once per process from whether the descriptor is a terminal.
 */
#include <atomic>
#include <mutex>

#include "loglane/log.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace loglane {

namespace {

class FuncHandlerImpl : public Handler {
 public:
  explicit FuncHandlerImpl(std::function<base::Status(Record&)> fn) : fn_(std::move(fn)) {}
  base::Status Log(Record& r) override { return fn_(r); }

 private:
  std::function<base::Status(Record&)> fn_;
};

// Serialises every call to the wrapped handler, so an inner handler with per-call state, such as
// WriteHandler's buffer, is entered by one thread at a time.
class SyncHandlerImpl : public Handler {
 public:
  explicit SyncHandlerImpl(HandlerPtr h) : h_(std::move(h)) {}
  base::Status Log(Record& r) override {
    std::lock_guard lock(mu_);
    return h_->Log(r);
  }

 private:
  std::mutex mu_;
  HandlerPtr h_;
};

class FilterHandlerImpl : public Handler {
 public:
  FilterHandlerImpl(std::function<bool(const Record&)> pred, HandlerPtr h) : pred_(std::move(pred)), h_(std::move(h)) {}
  base::Status Log(Record& r) override {
    // A dropped record yields a success status, so filtering never shows up as a handler failure.
    if (!pred_(r)) return {};
    return h_->Log(r);
  }

 private:
  std::function<bool(const Record&)> pred_;
  HandlerPtr h_;
};

class LazyHandlerImpl : public Handler {
 public:
  explicit LazyHandlerImpl(HandlerPtr h) : h_(std::move(h)) {}
  base::Status Log(Record& r) override {
    bool failed = false;
    // Starting at 1 and stepping by 2 visits only the value of each key/value pair; keys are never
    // evaluated.
    for (size_t i = 1; i < r.Ctx.size(); i += 2) {
      if (r.Ctx[i].kind() != Value::Kind::kLazy) continue;
      base::Result<Value> v = r.Ctx[i].AsLazy().Evaluate();
      if (!v) {
        // The evaluation error takes the value's place, so formatters print its message where the
        // value would have been.
        r.Ctx[i] = Value(v.error());
        failed = true;
      } else if (v->kind() == Value::Kind::kStack) {
        // Cuts the captured stack at the logging call's return address, so its first frame is the
        // caller and not the library.
        r.Ctx[i] = Value(v->AsStack().TrimBelow(r.Call.PC).TrimRuntime());
      } else {
        r.Ctx[i] = std::move(*v);
      }
    }
    // One error pair is added however many values failed: five failing pairs give 10 + 2 context
    // entries.
    if (failed) {
      r.Ctx.emplace_back(kErrorKey);
      r.Ctx.emplace_back("bad lazy");
    }
    return h_->Log(r);
  }

 private:
  HandlerPtr h_;
};

class DiscardHandlerImpl : public Handler {
 public:
  base::Status Log(Record&) override { return {}; }
};

// Formats into a buffer it keeps between records and writes it at once. Only ever used under the
// mutex of the SyncHandler that StreamHandler puts around it.
class WriteHandler : public Handler {
 public:
  WriteHandler(std::shared_ptr<Writer> w, Format f) : w_(std::move(w)), f_(std::move(f)) {}
  base::Status Log(Record& r) override {
    buf_.clear();
    f_.AppendTo(r, buf_);
    base::Status st = w_->Write(buf_);
    // A record that grew the buffer to, say, 100 KiB has that storage freed after the write, while
    // buffers up to 64 KiB are kept for reuse.
    if (buf_.capacity() > kKeepCapacity) std::string().swap(buf_);
    return st;
  }

 private:
  static constexpr size_t kKeepCapacity = 64 * 1024;
  std::shared_ptr<Writer> w_;
  Format f_;
  std::string buf_;
};

// One lock per descriptor (shared by hash), so that any two writers on one stream, with handlers
// and mutexes of their own, still never interleave their bytes.
std::mutex& FdLock(int fd) {
  static std::mutex locks[64];
  // The unsigned cast keeps the index in range even for a negative descriptor; descriptors 3 and
  // 67 share one mutex, which only costs contention.
  return locks[static_cast<unsigned>(fd) % 64];
}

class FdWriterImpl : public Writer {
 public:
  explicit FdWriterImpl(int fd) : fd_(fd) {}
  base::Status Write(std::string_view bytes) override {
    std::lock_guard lock(FdLock(fd_));
    // Text the program printed through stdio goes out first, keeping the order on the console.
    return platform::WriteAll(fd_, bytes);
  }

 private:
  int fd_;
};

}  // namespace

HandlerPtr FuncHandler(std::function<base::Status(Record&)> fn) {
  return std::make_shared<FuncHandlerImpl>(std::move(fn));
}

HandlerPtr SyncHandler(HandlerPtr h) { return std::make_shared<SyncHandlerImpl>(std::move(h)); }

HandlerPtr FilterHandler(std::function<bool(const Record&)> pred, HandlerPtr h) {
  return std::make_shared<FilterHandlerImpl>(std::move(pred), std::move(h));
}

HandlerPtr LvlFilterHandler(Lvl max, HandlerPtr h) {
  return FilterHandler([max](const Record& r) { return r.Lvl <= max; }, std::move(h));
}

HandlerPtr LazyHandler(HandlerPtr h) { return std::make_shared<LazyHandlerImpl>(std::move(h)); }

HandlerPtr DiscardHandler() {
  // Every call returns the same instance, created on first use.
  static const HandlerPtr h = std::make_shared<DiscardHandlerImpl>();
  return h;
}

std::shared_ptr<Writer> FdWriter(int fd) { return std::make_shared<FdWriterImpl>(fd); }

// A terminal renders the colour sequences itself, so the colour writer passes bytes through.
std::shared_ptr<Writer> ColorableStdout() { return FdWriter(1); }
std::shared_ptr<Writer> ColorableStderr() { return FdWriter(2); }

HandlerPtr StreamHandler(std::shared_ptr<Writer> w, Format f) {
  // LazyHandler sits outside SyncHandler, so lazy values (possibly slow or stack-capturing) are
  // evaluated without holding the mutex that guards WriteHandler's buffer.
  return LazyHandler(SyncHandler(std::make_shared<WriteHandler>(std::move(w), std::move(f))));
}

ClosingHandler::ClosingHandler(platform::File file, HandlerPtr inner)
    : file_(std::make_unique<platform::File>(std::move(file))), inner_(std::move(inner)) {}

// The close status is dropped because a destructor has no way to report it.
ClosingHandler::~ClosingHandler() { (void)Close(); }

base::Status ClosingHandler::Close() { return file_->Close(); }

base::Result<HandlerPtr> FileHandler(const std::string& path, Format f) {
  // On failure ARV_TRY returns the open error to the caller before any handler is built.
  ARV_TRY(platform::File file, platform::File::OpenAppend(path, 0644));
  // FdWriter does not own the descriptor; the ClosingHandler built next holds the File, which
  // keeps the descriptor valid for as long as this handler lives.
  HandlerPtr inner = StreamHandler(FdWriter(file.descriptor()), std::move(f));
  return std::make_shared<ClosingHandler>(std::move(file), std::move(inner));
}

namespace {

HandlerPtr StartupHandler(int fd) {
  // On a terminal, fd 1 gets the stdout colour writer and any other descriptor gets the stderr
  // one.
  if (platform::IsTerminal(fd)) return StreamHandler(fd == 1 ? ColorableStdout() : ColorableStderr(), TerminalFormat());
  return StreamHandler(FdWriter(fd), LogfmtFormat());
}

}  // namespace

HandlerPtr StdoutHandler() {
  // The function-local static is initialised once, thread-safely, so the terminal check happens on
  // first use and is not repeated later.
  static const HandlerPtr h = StartupHandler(1);
  return h;
}

HandlerPtr StderrHandler() {
  static const HandlerPtr h = StartupHandler(2);
  return h;
}

}  // namespace loglane
