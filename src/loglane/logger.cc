#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "loglane/log.h"

namespace loglane {

std::string_view ToString(Lvl lvl) {
  switch (lvl) {
    case LvlCrit: return "crit";
    case LvlError: return "eror";
    case LvlWarn: return "warn";
    case LvlInfo: return "info";
    case LvlDebug: return "dbug";
  }
  return "bad";
}

base::Result<Lvl> LvlFromString(std::string_view text) {
  if (text == "debug" || text == "dbug") return LvlDebug;
  if (text == "info") return LvlInfo;
  if (text == "warn") return LvlWarn;
  if (text == "error" || text == "eror") return LvlError;
  if (text == "crit") return LvlCrit;
  return base::Fail(fmt::format("Unknown level: {}", text));
}

// A logger's handler cell. Loads on the logging path are a single atomic read; a replaced
// handler stays alive, since a record in flight on another thread may still be inside it.
class SwapHandler : public Handler {
 public:
  explicit SwapHandler(HandlerPtr h) { Swap(std::move(h)); }

  base::Status Log(Record& r) override { return cur_.load(std::memory_order_acquire)->Log(r); }

  void Swap(HandlerPtr h) {
    if (!h) h = DiscardHandler();
    std::lock_guard lock(mu_);
    if (std::find(kept_.begin(), kept_.end(), h) == kept_.end()) kept_.push_back(h);
    current_ = h;
    cur_.store(h.get(), std::memory_order_release);
  }

  HandlerPtr Get() {
    std::lock_guard lock(mu_);
    return current_;
  }

 private:
  std::atomic<Handler*> cur_{nullptr};
  std::mutex mu_;
  HandlerPtr current_;
  std::vector<HandlerPtr> kept_;
};

struct Logger::State {
  std::vector<Value> ctx;
  std::shared_ptr<SwapHandler> h;
};

namespace {

// The prefix followed by the call's values, normalised, in storage of its own. An odd count gets
// a nil value for its last key and the library's note about it.
std::vector<Value> NewContext(const std::vector<Value>& prefix, size_t n, void (*fill)(std::vector<Value>&, void*),
                              void* arg) {
  bool odd = n % 2 != 0;
  std::vector<Value> out;
  out.reserve(prefix.size() + n + (odd ? 3 : 0));
  out.insert(out.end(), prefix.begin(), prefix.end());
  if (n > 0) fill(out, arg);
  if (odd) {
    out.emplace_back();
    out.emplace_back(kErrorKey);
    out.emplace_back("Normalized odd number of arguments by adding nil");
  }
  return out;
}

}  // namespace

Logger::Logger() : s_(Root().NewChild(0, nullptr, nullptr).s_) {}

void Logger::FillFromVector(std::vector<Value>& out, void* p) {
  auto& v = *static_cast<std::vector<Value>*>(p);
  std::move(v.begin(), v.end(), std::back_inserter(out));
}

void Logger::Write(Lvl lvl, const Message& msg, size_t n, Fill fill, void* arg) const {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  try {
    Record r;
    r.Time = std::chrono::system_clock::now();
    r.Lvl = lvl;
    r.Msg.assign(msg.text);
    r.Ctx = NewContext(s_->ctx, n, fill, arg);
    r.Call = CallSite{msg.loc, pc};
    (void)s_->h->Log(r);  // a handler's failure is not the caller's
  } catch (...) {
    // Out of memory or a throwing user handler: logging still never fails the caller.
  }
}

Logger Logger::NewChild(size_t n, Fill fill, void* arg) const {
  auto s = std::make_shared<State>();
  s->ctx = NewContext(s_->ctx, n, fill, arg);
  s->h = std::make_shared<SwapHandler>(s_->h);
  return Logger(std::move(s));
}

HandlerPtr Logger::GetHandler() const { return s_->h->Get(); }

void Logger::SetHandler(HandlerPtr h) const { s_->h->Swap(std::move(h)); }

const std::vector<Value>& Logger::Context() const { return s_->ctx; }

Logger& Root() {
  static Logger root(
      std::make_shared<const Logger::State>(Logger::State{{}, std::make_shared<SwapHandler>(StdoutHandler())}));
  return root;
}

void Init() {
  StdoutHandler();
  StderrHandler();
  Root();
}

}  // namespace loglane
