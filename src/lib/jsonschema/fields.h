// Field lists: a record names its fields once, as data, and everything that needs them walks
// that list: the schema generator (jsonschema.h), the JSON writing of lib/api and lib/kit
// (tojson.h) and kit's XML encoder. Everything here is constant data and pure functions, usable
// from any thread.
//
// A record lists its fields, in declaration order, in a static member function:
//
//   struct CreateUpload {
//     std::string Checksum;
//     static constexpr auto Fields() {
//       return jsonschema::Record("CreateUpload", jsonschema::Field("Checksum", &CreateUpload::Checksum, "checksum"));
//     }
//   };
//
// A field's tag is its JSON tag: the key, then options after commas ("name,omitempty",
// "os,string"); "-" leaves the field out of JSON; an empty key means the field's own name.
#pragma once

#include <array>
#include <chrono>
#include <complex>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace jsonschema {

// One field of record R: its C++ name, its member and its JSON tag.
template <typename R, typename M>
struct FieldOf {
  using Record = R;
  using Type = M;
  std::string_view name;
  M R::*member;
  std::string_view tag;
};

template <typename R, typename M>
constexpr FieldOf<R, M> Field(std::string_view name, M R::*member, std::string_view tag = {}) {
  return {name, member, tag};
}

// A record's name and its fields in declaration order.
template <typename... F>
struct RecordOf {
  std::string_view name;
  std::tuple<F...> fields;
};

template <typename... F>
constexpr RecordOf<F...> Record(std::string_view name, F... fields) {
  return {name, std::tuple<F...>(fields...)};
}

// A type that lists its fields.
template <typename T>
concept HasFields = requires {
  T::Fields().fields;
};

// Calls fn(field) for every field of T, in order.
template <HasFields T, typename Fn>
constexpr void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, T::Fields().fields);
}

// The options part of a tag: the text after the first comma.
struct tagOptions {
  std::string_view text;

  // True when one of the comma-separated options is exactly `option`; empty options contain
  // nothing.
  constexpr bool Contains(std::string_view option) const {
    std::string_view s = text;
    while (!s.empty()) {
      size_t comma = s.find(',');
      if (s.substr(0, comma) == option) return true;
      if (comma == std::string_view::npos) break;
      s.remove_prefix(comma + 1);
    }
    return false;
  }
};

// The text before the first comma and the options after it; a tag without a comma is all name.
constexpr std::pair<std::string_view, tagOptions> ParseTag(std::string_view tag) {
  size_t comma = tag.find(',');
  if (comma == std::string_view::npos) return {tag, {}};
  return {tag.substr(0, comma), {tag.substr(comma + 1)}};
}

// The JSON key of a field: the name part of its tag, or the field's own name when that is empty.
template <typename R, typename M>
constexpr std::string_view FieldKey(const FieldOf<R, M>& f) {
  std::string_view key = ParseTag(f.tag).first;
  return key.empty() ? f.name : key;
}

// ---- kinds of C++ types, as the walkers of field lists see them

namespace kinds {

template <typename T, template <typename...> class Of>
inline constexpr bool kIs = false;
template <template <typename...> class Of, typename... A>
inline constexpr bool kIs<Of<A...>, Of> = true;

template <typename T>
inline constexpr bool kIsStdArray = false;
template <typename E, size_t N>
inline constexpr bool kIsStdArray<std::array<E, N>> = true;

template <typename T>
inline constexpr bool kIsTimePoint = false;
template <typename C, typename D>
inline constexpr bool kIsTimePoint<std::chrono::time_point<C, D>> = true;

// What a list holds: the C array's element or the container's value_type (for std::vector<bool>
// that is bool, where dereferencing gives a proxy).
template <typename T>
struct elementOf {
  using type = typename T::value_type;
};
template <typename E, size_t N>
struct elementOf<E[N]> {
  using type = E;
};

}  // namespace kinds

template <typename T>
concept Text = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;

// Integers of every width, signed or unsigned (bool is not one).
template <typename T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <typename T>
concept Number = std::is_floating_point_v<T> || kinds::kIs<T, std::complex>;

// Fixed-size arrays and lists: their elements are `typename T::value_type` (or the C array's).
template <typename T>
concept List = std::is_bounded_array_v<T> || kinds::kIsStdArray<T> || kinds::kIs<T, std::vector> ||
    kinds::kIs<T, std::list> || kinds::kIs<T, std::deque>;

template <typename T>
concept Map = kinds::kIs<T, std::map> || kinds::kIs<T, std::unordered_map>;

// A reference to one value that may be absent: std::optional, smart pointers and typed raw
// pointers (not void*).
template <typename T>
concept Reference = kinds::kIs<T, std::optional> || kinds::kIs<T, std::shared_ptr> || kinds::kIs<T, std::unique_ptr> ||
    (std::is_pointer_v<T> && !std::is_void_v<std::remove_pointer_t<T>>);

// A point in time: a std::chrono::time_point of any clock, or a class that converts to the
// program's point in time, std::chrono::system_clock::time_point (one derived from it, or with a
// conversion of its own).
template <typename T>
concept TimePoint = kinds::kIsTimePoint<T> ||
    (std::is_class_v<T>&& std::is_convertible_v<const T&, std::chrono::system_clock::time_point>);

template <List T>
using ElementOf = std::remove_cv_t<typename kinds::elementOf<T>::type>;

template <Reference T>
using ReferencedOf = std::remove_cvref_t<decltype(*std::declval<const T&>())>;

}  // namespace jsonschema
