// Structured logging: records of time, level, message and key/value context, built by loggers and
// handed to handlers that filter, evaluate, serialise and write them.
//
//   loglane::Logger log = loglane::New("cmd", "release");
//   log.Debug("read key file", "path", path, "err", err);
//
// Logging never fails towards the caller; the library reports its own problems inside the record
// under the key "LOGLANE_ERROR". Any thread may log through any logger at any time.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "loglane/value.h"

namespace platform {
class File;
}

namespace loglane {

// The smaller, the more severe.
enum Lvl : int {
  LvlCrit = 0,
  LvlError = 1,
  LvlWarn = 2,
  LvlInfo = 3,
  LvlDebug = 4,
};

// "crit", "eror", "warn", "info", "dbug".
std::string_view ToString(Lvl lvl);

// Exact, case-sensitive: "debug"/"dbug", "info", "warn", "error"/"eror", "crit". Anything else is
// the error "Unknown level: <text>".
base::Result<Lvl> LvlFromString(std::string_view text);

// The key under which the library reports its own problems inside a record.
inline constexpr std::string_view kErrorKey = "LOGLANE_ERROR";

// Where a logging statement is: its source location and the return address of the library's
// entry, which lies in the calling function and is what a captured Stack is cut at.
struct CallSite {
  std::source_location Loc;
  uintptr_t PC = 0;
};

struct RecordKeyNames {
  std::string_view Time = "t";
  std::string_view Msg = "msg";
  std::string_view Lvl = "lvl";
};

struct Record {
  TimePoint Time;  // local wall-clock time the record was built
  loglane::Lvl Lvl = LvlDebug;
  std::string Msg;
  std::vector<Value> Ctx;  // alternating keys and values, even length
  CallSite Call;
  RecordKeyNames KeyNames;
};

// A handler receives the record by reference and may change its context in place.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual base::Status Log(Record& r) = 0;
};
using HandlerPtr = std::shared_ptr<Handler>;

// A function from a record to an error, used as a Handler.
HandlerPtr FuncHandler(std::function<base::Status(Record&)> fn);

// Turns one record into its bytes, line separator included. A copyable value; formats keep no
// state between records and may run on several threads at once.
class Format {
 public:
  using AppendFn = std::function<void(const Record&, std::string& out)>;

  explicit Format(AppendFn fn) : fn_(std::make_shared<const AppendFn>(std::move(fn))) {}

  std::string operator()(const Record& r) const {
    std::string out;
    AppendTo(r, out);
    return out;
  }
  // Appends the record's bytes to `out`, so that a caller can reuse one buffer.
  void AppendTo(const Record& r, std::string& out) const { (*fn_)(r, out); }

 private:
  std::shared_ptr<const AppendFn> fn_;
};

// A function from a record to bytes, used as a Format.
Format FormatFunc(std::function<std::string(const Record&)> fn);

// "\x1b[32mINFO\x1b[0m[12-15|18:55:08] message   key=value" with coloured keys.
Format TerminalFormat();
// "t=2026-12-15T18:55:08+0100 lvl=info msg=message key=value".
Format LogfmtFormat();
// One JSON object per record, keys sorted; `pretty` indents, `line_separated` appends "\n".
Format JsonFormatEx(bool pretty, bool line_separated);
// JsonFormatEx(false, true).
Format JsonFormat();

// Where a stream handler's bytes go.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `bytes` at once; a stream shared by several writers never sees their bytes
  // interleaved.
  virtual base::Status Write(std::string_view bytes) = 0;
};

// A writer on an open descriptor, which it does not own.
std::shared_ptr<Writer> FdWriter(int fd);
// Standard output and error through the console colour writer: the colour sequences of the
// terminal format become colours on the console (a terminal renders them itself).
std::shared_ptr<Writer> ColorableStdout();
std::shared_ptr<Writer> ColorableStderr();

// LazyHandler over SyncHandler over a handler that formats each record and writes its bytes with
// one write on `w`.
HandlerPtr StreamHandler(std::shared_ptr<Writer> w, Format f);
// Holds a mutex of its own around each call of the inner handler.
HandlerPtr SyncHandler(HandlerPtr h);
// Calls the inner handler for records that satisfy the predicate; drops the others.
HandlerPtr FilterHandler(std::function<bool(const Record&)> pred, HandlerPtr h);
// Passes records at `max` and every more severe level.
HandlerPtr LvlFilterHandler(Lvl max, HandlerPtr h);
// Evaluates the Lazy values of the context (cutting captured stacks at the call site) before
// the inner handler sees the record.
HandlerPtr LazyHandler(HandlerPtr h);
// Does nothing.
HandlerPtr DiscardHandler();

// A handler that owns the file it writes to. Nothing in the tool closes it: a log file stays
// open for the life of the process.
class ClosingHandler : public Handler {
 public:
  ClosingHandler(platform::File file, HandlerPtr inner);
  ~ClosingHandler() override;
  base::Status Log(Record& r) override { return inner_->Log(r); }
  // Errors read "close <path>: <reason>".
  base::Status Close();

 private:
  std::unique_ptr<platform::File> file_;
  HandlerPtr inner_;
};

// Opens `path` for appending, creating it with mode 0644; a StreamHandler over it. The open
// error comes back unchanged ("open <path>: <reason>").
base::Result<HandlerPtr> FileHandler(const std::string& path, Format f);

// The start-up handlers: terminal lines through the colour writer when the stream is a
// terminal, logfmt otherwise. Chosen once, on first use (Init).
HandlerPtr StdoutHandler();
HandlerPtr StderrHandler();

// The message of a logging call, carrying the call's source location.
struct Message {
  template <typename S>
    requires std::convertible_to<const S&, std::string_view> Message(
        const S& text, std::source_location loc = std::source_location::current())  // NOLINT: implicit
        : text(text), loc(loc) {}

    std::string_view text;
    std::source_location loc;
};

class SwapHandler;

// A logger: a fixed context placed before every call's own pairs, and a handler cell of its own.
// Copies are handles to the same logger. A child made by New forwards to its parent's cell, so it
// follows a later SetHandler on the parent until it gets a handler of its own.
class Logger {
 public:
  // A child of the root logger with an empty context.
  Logger();

  template <typename... A>
  [[gnu::always_inline]] void Crit(Message msg, A&&... ctx) const {
    Emit(LvlCrit, msg, std::forward<A>(ctx)...);
  }
  template <typename... A>
  [[gnu::always_inline]] void Debug(Message msg, A&&... ctx) const {
    Emit(LvlDebug, msg, std::forward<A>(ctx)...);
  }
  template <typename... A>
  [[gnu::always_inline]] void Error(Message msg, A&&... ctx) const {
    Emit(LvlError, msg, std::forward<A>(ctx)...);
  }
  template <typename... A>
  [[gnu::always_inline]] void Info(Message msg, A&&... ctx) const {
    Emit(LvlInfo, msg, std::forward<A>(ctx)...);
  }
  template <typename... A>
  [[gnu::always_inline]] void Warn(Message msg, A&&... ctx) const {
    Emit(LvlWarn, msg, std::forward<A>(ctx)...);
  }

  // A child whose context is this logger's followed by `ctx`.
  template <typename... A>
  Logger New(A&&... ctx) const {
    if constexpr (IsSingleCtx<A...>()) {
      std::vector<Value> pairs = CtxPairs(ctx...);
      return NewChild(pairs.size(), &FillFromVector, &pairs);
    } else {
      auto args = std::forward_as_tuple(std::forward<A>(ctx)...);
      return NewChild(sizeof...(A), FillFrom<decltype(args)>, &args);
    }
  }

  HandlerPtr GetHandler() const;
  void SetHandler(HandlerPtr h) const;

  // This logger's own context.
  const std::vector<Value>& Context() const;

 private:
  struct State;
  explicit Logger(std::shared_ptr<const State> s) : s_(std::move(s)) {}
  friend Logger& Root();

  template <typename... A>
  static constexpr bool IsSingleCtx() {
    if constexpr (sizeof...(A) == 1) {
      return (std::same_as<std::remove_cvref_t<A>, Ctx> && ...);
    } else {
      return false;
    }
  }

  // Appends the call's context values to the record's list, built in place.
  using Fill = void (*)(std::vector<Value>& out, void* arg);

  template <typename Tuple>
  static void FillFrom(std::vector<Value>& out, void* p) {
    std::apply([&out](auto&&... a) { (out.emplace_back(std::forward<decltype(a)>(a)), ...); },
               std::move(*static_cast<Tuple*>(p)));
  }
  static void FillFromVector(std::vector<Value>& out, void* p);

  template <typename... A>
  [[gnu::always_inline]] void Emit(Lvl lvl, const Message& msg, A&&... ctx) const {
    if constexpr (IsSingleCtx<A...>()) {
      std::vector<Value> pairs = CtxPairs(ctx...);
      Write(lvl, msg, pairs.size(), &FillFromVector, &pairs);
    } else {
      auto args = std::forward_as_tuple(std::forward<A>(ctx)...);
      Write(lvl, msg, sizeof...(A), FillFrom<decltype(args)>, &args);
    }
  }

  // Builds the record and hands it to the handler; never fails, never throws. Not inlined: its
  // return address marks the call site.
  [[gnu::noinline]] void Write(Lvl lvl, const Message& msg, size_t n, Fill fill, void* arg) const;
  Logger NewChild(size_t n, Fill fill, void* arg) const;

  std::shared_ptr<const State> s_;
};

// The root logger: empty context, StdoutHandler until the logging options replace it.
Logger& Root();

// Creates the start-up handlers and the root logger. Call once at start; everything also works
// without it, created on first use.
void Init();

// The root logger's New and level operations.
template <typename... A>
Logger New(A&&... ctx) {
  return Root().New(std::forward<A>(ctx)...);
}
template <typename... A>
[[gnu::always_inline]] inline void Crit(Message msg, A&&... ctx) {
  Root().Crit(msg, std::forward<A>(ctx)...);
}
template <typename... A>
[[gnu::always_inline]] inline void Debug(Message msg, A&&... ctx) {
  Root().Debug(msg, std::forward<A>(ctx)...);
}
template <typename... A>
[[gnu::always_inline]] inline void Error(Message msg, A&&... ctx) {
  Root().Error(msg, std::forward<A>(ctx)...);
}
template <typename... A>
[[gnu::always_inline]] inline void Info(Message msg, A&&... ctx) {
  Root().Info(msg, std::forward<A>(ctx)...);
}
template <typename... A>
[[gnu::always_inline]] inline void Warn(Message msg, A&&... ctx) {
  Root().Warn(msg, std::forward<A>(ctx)...);
}

}  // namespace loglane
