#include "loglane/value.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <variant>

#include <fmt/format.h>

#include "loglane/text.h"

namespace loglane {

namespace {

// Frames a backtrace is taken with; deeper stacks are cut at the outer end.
constexpr int kMaxFrames = 128;

std::string Demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return name;
  std::string s(out);
  std::free(out);
  return s;
}

// The object file (executable or shared library) a code address lies in.
const void* ObjectOf(uintptr_t pc) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(pc), &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace

Stack Callers() {
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  std::vector<uintptr_t> pcs;
  pcs.reserve(n > 1 ? n - 1 : 0);
  for (int i = 1; i < n; ++i) pcs.push_back(reinterpret_cast<uintptr_t>(frames[i]));  // not Callers itself
  return Stack(std::move(pcs));
}

Stack Stack::TrimBelow(uintptr_t pc) const {
  for (size_t i = 0; i < pcs_.size(); ++i) {
    if (pcs_[i] == pc) return Stack(std::vector<uintptr_t>(pcs_.begin() + i, pcs_.end()));
  }
  return *this;
}

Stack Stack::TrimRuntime() const {
  // The outer end of a stack is start-up code: the C library's (and the entry stub, which sits in
  // the program's own file) on the main thread, the thread library's on others. Drop both runs.
  const void* self = ObjectOf(reinterpret_cast<uintptr_t>(&Callers));
  size_t end = pcs_.size();
  while (end > 0 && ObjectOf(pcs_[end - 1]) == self) --end;
  size_t tail = end;
  while (end > 0 && ObjectOf(pcs_[end - 1]) != self) --end;
  if (end == 0) end = tail;  // not that shape (a static build): drop only what is not the program
  if (end == 0) return *this;
  return Stack(std::vector<uintptr_t>(pcs_.begin(), pcs_.begin() + end));
}

std::vector<std::string> Stack::Frames() const {
  std::vector<std::string> out;
  out.reserve(pcs_.size());
  for (uintptr_t pc : pcs_) {
    Dl_info info;
    bool found = dladdr(reinterpret_cast<void*>(pc), &info) != 0;
    if (found && info.dli_sname != nullptr) {
      out.push_back(
          fmt::format("{}+{:#x}", Demangle(info.dli_sname), pc - reinterpret_cast<uintptr_t>(info.dli_saddr)));
    } else if (found && info.dli_fname != nullptr && info.dli_fbase != nullptr) {
      // No exported symbol: the offset in its file, which addr2line resolves.
      std::string_view file(info.dli_fname);
      file = file.substr(file.rfind('/') + 1);
      out.push_back(fmt::format("{}+{:#x}", file, pc - reinterpret_cast<uintptr_t>(info.dli_fbase)));
    } else {
      out.push_back(fmt::format("{:#x}", pc));
    }
  }
  return out;
}

base::Result<Value> Lazy::Evaluate() const {
  try {
    return impl_->eval();
  } catch (const std::exception& e) {
    return base::Fail(std::string("lazy value failed: ") + e.what());
  } catch (...) {
    return base::Fail("lazy value failed");
  }
}

std::string Lazy::Describe() const { return "{Fn:" + impl_->fn_text + "}"; }

std::string detail::PointerText(const void* p) {
  if (p == nullptr) return "<nil>";
  return fmt::format("{:#x}", reinterpret_cast<uintptr_t>(p));
}

std::string detail::DurationText(int64_t nanos) {
  if (nanos == 0) return "0s";
  bool neg = nanos < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(nanos) : static_cast<uint64_t>(nanos);
  // The fraction of u / 10^prec without trailing zeros, and u reduced to the whole part.
  auto frac = [&u](int prec) {
    std::string digits;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      int d = static_cast<int>(u % 10);
      print = print || d != 0;
      if (print) digits.insert(digits.begin(), static_cast<char>('0' + d));
      u /= 10;
    }
    return print ? "." + digits : std::string();
  };
  std::string out;
  if (u < 1'000'000'000) {
    int prec;
    std::string unit;
    if (u < 1'000) {
      prec = 0, unit = "ns";
    } else if (u < 1'000'000) {
      prec = 3, unit = "\u00b5s";
    } else {
      prec = 6, unit = "ms";
    }
    std::string f = frac(prec);
    out = std::to_string(u) + f + unit;
  } else {
    std::string f = frac(9);
    out = std::to_string(u % 60) + f + "s";
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

Value Value::Text(std::string s) { return Hold(Kind::kString, &Value::text_, std::move(s)); }

Value Value::Of(base::Error e) { return Hold(Kind::kError, &Value::error_, std::move(e)); }

Value Value::List(std::vector<Value> items) {
  return Hold(Kind::kList, &Value::list_,
              std::shared_ptr<const std::vector<Value>>(std::make_shared<const std::vector<Value>>(std::move(items))));
}

Value Value::Of(std::shared_ptr<const MapValue> m) { return Hold(Kind::kMap, &Value::map_, std::move(m)); }

Value Value::Of(Lazy l) { return Hold(Kind::kLazy, &Value::lazy_, std::move(l)); }

Value Value::Of(Stack s) { return Hold(Kind::kStack, &Value::stack_, std::move(s)); }

void Value::WrongKind() { throw std::bad_variant_access(); }

void detail::SortByKey(MapValue& m) { std::ranges::sort(m.entries, {}, &std::pair<std::string, Value>::first); }

Ctx::Ctx(std::initializer_list<value_type> entries) : entries_(entries) {
  // As a map built from the list: of equal keys the first stays.
  std::ranges::stable_sort(entries_, {}, &value_type::first);
  auto dups = std::ranges::unique(entries_, {}, &value_type::first);
  entries_.erase(dups.begin(), dups.end());
}

std::vector<Value> CtxPairs(const Ctx& ctx) {
  std::vector<Value> out;
  out.reserve(ctx.size() * 2);
  for (const auto& [k, v] : ctx) {
    out.emplace_back(Value::Text(k));
    out.push_back(v);
  }
  return out;
}

std::string Value::Describe() const {
  std::string out;
  text::AppendDescribe(out, *this);
  return out;
}

}  // namespace loglane
