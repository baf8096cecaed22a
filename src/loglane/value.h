// Context values of log records: what may stand beside a key in a logging call.
//
// A Value is built implicitly from the kinds the tool logs, so that a call reads
//   log.Debug("read key file", "path", path, "err", err);
// Texts (std::string, string_view, const char*), integers, bool, float/double, base::Error,
// std::optional<T> (absent = nil), system_clock time points, durations ("1.5s"), paths, lists (std::vector and other
// ranges), maps with text keys (Ctx among them), nullptr, Lazy, Stack, and any type with a String() member.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace loglane {

class Value;

using TimePoint = std::chrono::system_clock::time_point;

// A captured call stack: return addresses, innermost first.
class Stack {
 public:
  Stack() = default;
  explicit Stack(std::vector<uintptr_t> pcs) : pcs_(std::move(pcs)) {}

  const std::vector<uintptr_t>& pcs() const { return pcs_; }

  // The stack from the frame that returns to `pc` outwards; frames inside it are dropped. A stack
  // without that frame comes back whole, so nothing of it is lost.
  Stack TrimBelow(uintptr_t pc) const;
  // Without the outermost frames that belong to the run-time start-up (C library, entry stub,
  // thread library) rather than the program.
  Stack TrimRuntime() const;
  // One text per frame: "function+0xoffset" where the symbol is known, else the address.
  std::vector<std::string> Frames() const;

 private:
  std::vector<uintptr_t> pcs_;
};

// The stack of the calling code, as a Lazy value evaluates it: Lazy{loglane::Callers}. A
// LazyHandler cuts the result at the record's call site.
[[gnu::noinline]] Stack Callers();

// A value computed only when the record reaches a LazyHandler. Fn is expected to be a function
// without arguments and with at least one result; a tuple or pair result stands for several
// results. Anything else is accepted too and reported as an "INVALID_LAZY" error when evaluated.
class Lazy {
 public:
  template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, Lazy>)
  explicit Lazy(F fn);

  // The result, or the "INVALID_LAZY, ..." error.
  base::Result<Value> Evaluate() const;
  // The %+v text of the Lazy record: "{Fn:<fn>}".
  std::string Describe() const;

 private:
  struct Impl {
    std::function<base::Result<Value>()> eval;
    std::string fn_text;  // the %+v form of Fn
  };
  std::shared_ptr<const Impl> impl_;
};

struct MapValue;

class Value {
 public:
  enum class Kind { kNil, kBool, kInt, kUint, kFloat32, kFloat64, kString, kError, kTime, kList, kMap, kLazy, kStack };

  Value() noexcept {}  // nil
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  template <typename T>
    requires(!std::same_as<std::remove_cvref_t<T>, Value>)
  Value(T&& v);  // NOLINT: implicit by design

  // A text value; a name that reads better than Value(std::string(...)) where it matters.
  static Value Text(std::string s);
  static Value List(std::vector<Value> items);

  Kind kind() const { return kind_; }
  bool IsNil() const { return kind() == Kind::kNil; }
  bool IsText() const { return kind() == Kind::kString; }

  // Each throws std::bad_variant_access when the value is of another kind.
  bool AsBool() const { return Check(Kind::kBool).bool_; }
  int64_t AsInt() const { return Check(Kind::kInt).int_; }
  uint64_t AsUint() const { return Check(Kind::kUint).uint_; }
  float AsFloat32() const { return Check(Kind::kFloat32).float32_; }
  double AsFloat64() const { return Check(Kind::kFloat64).float64_; }
  const std::string& AsText() const { return Check(Kind::kString).text_; }
  const base::Error& AsError() const { return Check(Kind::kError).error_; }
  TimePoint AsTime() const { return Check(Kind::kTime).time_; }
  const std::vector<Value>& AsList() const { return *Check(Kind::kList).list_; }
  const MapValue& AsMap() const { return *Check(Kind::kMap).map_; }
  const Lazy& AsLazy() const { return Check(Kind::kLazy).lazy_; }
  const Stack& AsStack() const { return Check(Kind::kStack).stack_; }

  // The default text form with field names (%+v): texts as they are, lists "[a b]", maps
  // "map[k:v]" in key order, nil "<nil>", floats in their shortest form.
  std::string Describe() const;

 private:
  template <typename T>
  static Value From(T&& v);

  // One per kind that holds a payload.
  static Value Of(bool b) noexcept { return Hold(Kind::kBool, &Value::bool_, b); }
  static Value Of(int64_t i) noexcept { return Hold(Kind::kInt, &Value::int_, i); }
  static Value Of(uint64_t u) noexcept { return Hold(Kind::kUint, &Value::uint_, u); }
  static Value Of(float f) noexcept { return Hold(Kind::kFloat32, &Value::float32_, f); }
  static Value Of(double d) noexcept { return Hold(Kind::kFloat64, &Value::float64_, d); }
  static Value Of(TimePoint t) noexcept { return Hold(Kind::kTime, &Value::time_, t); }
  static Value Of(std::string_view s) {
    Value v;
    new (&v.text_) std::string(s);
    v.kind_ = Kind::kString;
    return v;
  }
  static Value Of(base::Error e);
  static Value Of(std::shared_ptr<const MapValue> m);
  static Value Of(Lazy l);
  static Value Of(Stack s);

  // A value of kind `k` whose payload, in `slot`, is `p`.
  template <typename P>
  static Value Hold(Kind k, P Value::*slot, P p) noexcept(std::is_nothrow_move_constructible_v<P>) {
    Value v;
    new (&(v.*slot)) P(std::move(p));
    v.kind_ = k;
    return v;
  }
  const Value& Check(Kind k) const {
    if (kind_ != k) WrongKind();
    return *this;
  }
  [[noreturn]] static void WrongKind();
  void Destroy() noexcept;
  void MoveFrom(Value&& other) noexcept;
  void CopyFrom(const Value& other);

  Kind kind_ = Kind::kNil;
  union {
    bool bool_;
    int64_t int_;
    uint64_t uint_;
    float float32_;
    double float64_;
    std::string text_;
    base::Error error_;
    TimePoint time_;
    std::shared_ptr<const std::vector<Value>> list_;
    std::shared_ptr<const MapValue> map_;
    Lazy lazy_;
    Stack stack_;
  };
};

// A map value: entries sorted by key, keys unique.
struct MapValue {
  std::vector<std::pair<std::string, Value>> entries;
};

// A context map: keys unique (of two equal keys the first is kept), in key order. Passed as the
// only context argument of a logging call it stands for its pairs; anywhere else it is an ordinary
// map value.
class Ctx {
 public:
  using value_type = std::pair<std::string, Value>;
  using const_iterator = std::vector<value_type>::const_iterator;

  Ctx() = default;
  Ctx(std::initializer_list<value_type> entries);

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<value_type> entries_;
};

// The pairs of a Ctx as a flat key, value, key, value list.
std::vector<Value> CtxPairs(const Ctx& ctx);

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsTimePoint : std::false_type {};
template <typename D>
struct IsTimePoint<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};

template <typename T>
struct IsTuple : std::false_type {};
template <typename... A>
struct IsTuple<std::tuple<A...>> : std::true_type {};
template <typename A, typename B>
struct IsTuple<std::pair<A, B>> : std::true_type {};

// A function wrapper, which may hold no function.
template <typename T>
struct IsFunctionWrapper : std::false_type {};
template <typename R, typename... A>
struct IsFunctionWrapper<std::function<R(A...)>> : std::true_type {};

template <typename T>
concept Stringer = requires(const T& t) {
  { t.String() } -> std::convertible_to<std::string_view>;
};

template <typename T>
concept TextLike = std::convertible_to<const T&, std::string_view>;

template <typename T>
concept MapLike = requires(const T& m) {
  { m.begin()->first } -> std::convertible_to<std::string_view>;
  m.begin()->second;
  m.end();
};

template <typename T>
struct IsDuration : std::false_type {};
template <typename R, typename P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

// Path-like: a text form through .string() (std::filesystem::path), not its element range.
template <typename T>
concept PathLike = requires(const T& t) {
  { t.string() } -> std::convertible_to<std::string_view>;
};

template <typename T>
concept Callable = std::is_function_v<std::remove_pointer_t<T>> || std::invocable<T&> || requires {
  &T::operator();
};

// A list: anything a range-based for loop walks (std::vector, std::set, arrays, ...).
template <typename T>
concept Iterable = std::is_array_v<T> || requires(const T& t) {
  t.begin();
  t.end();
};

// Sorts the entries of a map value by key.
void SortByKey(MapValue& m);

std::string PointerText(const void* p);
// "1h2m3.5s", "1.5ms", "0s".
std::string DurationText(int64_t nanos);

}  // namespace detail

inline Value::Value(const Value& other) { CopyFrom(other); }

inline Value::Value(Value&& other) noexcept { MoveFrom(std::move(other)); }

inline Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);  // a throwing copy leaves this value as it was
    Destroy();
    MoveFrom(std::move(copy));
  }
  return *this;
}

inline Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    Destroy();
    MoveFrom(std::move(other));
  }
  return *this;
}

inline Value::~Value() { Destroy(); }

inline void Value::Destroy() noexcept {
  switch (kind_) {
    case Kind::kString: text_.~basic_string(); break;
    case Kind::kError: error_.~Error(); break;
    case Kind::kList: list_.~shared_ptr(); break;
    case Kind::kMap: map_.~shared_ptr(); break;
    case Kind::kLazy: lazy_.~Lazy(); break;
    case Kind::kStack: stack_.~Stack(); break;
    default: break;  // trivial payloads
  }
  kind_ = Kind::kNil;
}

// Both are called on a value that holds nothing (constructed nil, or just destroyed).
inline void Value::MoveFrom(Value&& other) noexcept {
  switch (other.kind_) {
    case Kind::kString: new (&text_) std::string(std::move(other.text_)); break;
    case Kind::kError: new (&error_) base::Error(std::move(other.error_)); break;
    case Kind::kList: new (&list_) std::shared_ptr<const std::vector<Value>>(std::move(other.list_)); break;
    case Kind::kMap: new (&map_) std::shared_ptr<const MapValue>(std::move(other.map_)); break;
    case Kind::kLazy: new (&lazy_) Lazy(std::move(other.lazy_)); break;
    case Kind::kStack: new (&stack_) Stack(std::move(other.stack_)); break;
    default: CopyFrom(other); return;  // trivial payloads
  }
  kind_ = other.kind_;
}

inline void Value::CopyFrom(const Value& other) {
  switch (other.kind_) {
    case Kind::kNil: break;
    case Kind::kBool: bool_ = other.bool_; break;
    case Kind::kInt: int_ = other.int_; break;
    case Kind::kUint: uint_ = other.uint_; break;
    case Kind::kFloat32: float32_ = other.float32_; break;
    case Kind::kFloat64: float64_ = other.float64_; break;
    case Kind::kString: new (&text_) std::string(other.text_); break;
    case Kind::kError: new (&error_) base::Error(other.error_); break;
    case Kind::kTime: time_ = other.time_; break;
    case Kind::kList: new (&list_) std::shared_ptr<const std::vector<Value>>(other.list_); break;
    case Kind::kMap: new (&map_) std::shared_ptr<const MapValue>(other.map_); break;
    case Kind::kLazy: new (&lazy_) Lazy(other.lazy_); break;
    case Kind::kStack: new (&stack_) Stack(other.stack_); break;
  }
  kind_ = other.kind_;
}

template <typename T>
  requires(!std::same_as<std::remove_cvref_t<T>, Value>)
Value::Value(T&& v) : Value(From(std::forward<T>(v))) {}

template <typename T>
Value Value::From(T&& in) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::same_as<U, std::nullptr_t> || std::same_as<U, std::nullopt_t>) {
    return Value();
  } else if constexpr (std::same_as<U, bool>) {
    return Of(static_cast<bool>(in));
  } else if constexpr (std::same_as<U, char>) {
    return Of(std::string_view(&in, 1));
  } else if constexpr (std::is_enum_v<U>) {
    return Of(static_cast<int64_t>(in));
  } else if constexpr (std::signed_integral<U>) {
    return Of(static_cast<int64_t>(in));
  } else if constexpr (std::unsigned_integral<U>) {
    return Of(static_cast<uint64_t>(in));
  } else if constexpr (std::same_as<U, float>) {
    return Of(static_cast<float>(in));
  } else if constexpr (std::floating_point<U>) {
    return Of(static_cast<double>(in));
  } else if constexpr (std::same_as<U, const char*> || std::same_as<U, char*>) {
    return in ? Of(std::string_view(in)) : Value();
  } else if constexpr (detail::TextLike<U>) {
    return Of(std::string_view(in));
  } else if constexpr (std::same_as<U, base::Error>) {
    return Of(base::Error(std::forward<T>(in)));
  } else if constexpr (detail::IsOptional<U>::value) {
    return in ? Value(*std::forward<T>(in)) : Value();
  } else if constexpr (detail::IsTimePoint<U>::value) {
    return Of(std::chrono::time_point_cast<TimePoint::duration>(in));
  } else if constexpr (detail::IsDuration<U>::value) {
    return Text(detail::DurationText(std::chrono::duration_cast<std::chrono::nanoseconds>(in).count()));
  } else if constexpr (detail::PathLike<U>) {
    return Of(std::string_view(in.string()));
  } else if constexpr (std::same_as<U, Lazy> || std::same_as<U, Stack>) {
    return Of(U(std::forward<T>(in)));
  } else if constexpr (detail::Stringer<U>) {
    return Of(std::string_view(in.String()));
  } else if constexpr (std::is_pointer_v<U> && detail::Stringer<std::remove_cv_t<std::remove_pointer_t<U>>>) {
    // A null reference has no text of its own.
    return Of(in ? std::string_view(in->String()) : std::string_view("nil"));
  } else if constexpr (detail::MapLike<U>) {
    auto m = std::make_shared<MapValue>();
    for (const auto& [k, val] : in) m->entries.emplace_back(std::string(std::string_view(k)), Value(val));
    detail::SortByKey(*m);
    return Of(std::shared_ptr<const MapValue>(std::move(m)));
  } else if constexpr (detail::Iterable<U>) {
    std::vector<Value> items;
    for (const auto& item : in) items.emplace_back(item);
    return List(std::move(items));
  } else {
    static_assert(sizeof(U) == 0, "no log value form for this type");
  }
}

template <typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, Lazy>)
Lazy::Lazy(F fn) {
  auto impl = std::make_shared<Impl>();
  using U = std::remove_cvref_t<F>;
  constexpr bool kPointer = std::is_pointer_v<U> || std::same_as<U, std::nullptr_t>;
  if constexpr (std::same_as<U, std::nullptr_t>) {
    impl->fn_text = "<nil>";
  } else if constexpr (std::is_pointer_v<U>) {
    impl->fn_text = detail::PointerText(reinterpret_cast<const void*>(fn));
  } else {
    impl->fn_text = detail::PointerText(static_cast<const void*>(impl.get()));
  }
  std::string text = impl->fn_text;
  bool absent = false;  // a null function pointer, or a wrapper holding no function
  if constexpr (std::is_pointer_v<U> || detail::IsFunctionWrapper<U>::value) absent = !fn;
  if (absent) {
    impl->fn_text = "<nil>";
    impl->eval = [] { return base::Result<Value>(base::Fail("INVALID_LAZY, not func: <nil>")); };
  } else if constexpr (!detail::Callable<U>) {
    std::string shown = text;
    if constexpr (!kPointer && std::constructible_from<Value, const U&>) shown = Value(fn).Describe();
    impl->eval = [shown] { return base::Result<Value>(base::Fail("INVALID_LAZY, not func: " + shown)); };
  } else if constexpr (!std::invocable<U&>) {
    impl->eval = [text] { return base::Result<Value>(base::Fail("INVALID_LAZY, func takes args: " + text)); };
  } else if constexpr (std::is_void_v<std::invoke_result_t<U&>>) {
    impl->eval = [text] { return base::Result<Value>(base::Fail("INVALID_LAZY, no func return val: " + text)); };
  } else {
    impl->eval = [fn]() mutable -> base::Result<Value> {
      using R = std::remove_cvref_t<std::invoke_result_t<U&>>;
      if constexpr (detail::IsTuple<R>::value) {
        return std::apply([](auto&&... r) { return Value::List({Value(r)...}); }, fn());
      } else {
        return Value(fn());
      }
    };
  }
  impl_ = std::move(impl);
}

}  // namespace loglane
