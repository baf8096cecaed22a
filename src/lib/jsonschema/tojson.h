// The JSON value of a C++ value, records through their field lists (fields.h). lib/api writes
// its records with it, lib/kit's JSON encoder writes any value with it, and jsonschema writes its
// schemas with it. Pure functions, any thread.
//
// Kinds: text is a JSON string; bool, integers and floating-point numbers are JSON numbers and
// booleans (a NaN or an infinity, which JSON cannot hold, becomes null); an enumeration without a
// JSON form of its own is its number; lists are arrays; a std::map with text keys is an object,
// keys ascending, or null when empty (a bare map does not tell nil from empty); an absent
// reference (std::optional, pointers) is null, a present one its value, so an optional map that
// is there but empty is {}; a record is an object with one key per field in declaration order.
// A field tagged "-" is left out; "omitempty" leaves it out when it is false, zero, empty or
// absent (records and types with their own form never count as empty); "string" writes a
// number or a boolean as a JSON string.
#pragma once

#include <concepts>
#include <cstdint>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/jsonschema/fields.h"

namespace jsonschema {

using JSON = nlohmann::ordered_json;

// An enumeration or class with a JSON form of its own offers `std::string MarshalJSON(const T&)`,
// its JSON text, found by argument-dependent lookup: the enumerations of lib/dov and api::ISOTime
// do. Records, text, lists, maps and references are written by their kind even where such a
// function exists (lib/api has MarshalJSON for its records and a list of them, made from this).
template <typename T>
concept Marshaler = (std::is_enum_v<T> || std::is_class_v<T>)&&!HasFields<T> && !Text<T> && !List<T> && !Map<T> &&
                    !Reference<T> && requires(const T& v) {
  { MarshalJSON(v) } -> std::convertible_to<std::string>;
};

template <typename T>
JSON ToJSON(const T& v);

// What "omitempty" leaves out.
template <typename T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return v == T{};
  } else if constexpr (Text<T> || List<T> || Map<T>) {
    return std::size(v) == 0;
  } else if constexpr (Reference<T>) {
    return !v;
  } else {
    return false;
  }
}

namespace internal {

template <typename M>
JSON Object(const M& m) {
  static_assert(kinds::kIs<M, std::map> && Text<typename M::key_type>, "a JSON object needs a std::map with text keys");
  JSON o = JSON::object();
  for (const auto& [k, x] : m) o[std::string(k)] = ToJSON(x);
  return o;
}

}  // namespace internal

template <typename T>
JSON ToJSON(const T& v) {
  if constexpr (HasFields<T>) {
    JSON o = JSON::object();
    ForEachField<T>([&](const auto& f) {
      std::string_view key = FieldKey(f);
      if (key == "-") return;
      tagOptions opts = ParseTag(f.tag).second;
      const auto& m = v.*(f.member);
      if (opts.Contains("omitempty") && IsEmpty(m)) return;
      JSON x = ToJSON(m);
      if (opts.Contains("string") && (x.is_number() || x.is_boolean())) x = x.dump();
      o[std::string(key)] = std::move(x);
    });
    return o;
  } else if constexpr (Text<T>) {
    return std::string(v);
  } else if constexpr (std::is_same_v<T, bool> || std::is_floating_point_v<T>) {
    return v;
  } else if constexpr (Integer<T>) {
    if constexpr (std::is_signed_v<T>)
      return static_cast<int64_t>(v);
    else
      return static_cast<uint64_t>(v);
  } else if constexpr (List<T>) {
    JSON a = JSON::array();
    for (const auto& e : v) a.push_back(ToJSON(e));
    return a;
  } else if constexpr (Map<T>) {
    return v.empty() ? JSON() : internal::Object(v);
  } else if constexpr (Reference<T>) {
    if (!v) return JSON();
    if constexpr (Map<ReferencedOf<T>>)
      return internal::Object(*v);
    else
      return ToJSON(*v);
  } else if constexpr (Marshaler<T>) {
    // Our own types always give valid JSON text; anything else would be written as null.
    JSON j = JSON::parse(MarshalJSON(v), nullptr, /*allow_exceptions=*/false);
    return j.is_discarded() ? JSON() : j;
  } else if constexpr (std::is_enum_v<T>) {
    return ToJSON(static_cast<std::underlying_type_t<T>>(v));
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form");
  }
}

// Compact JSON text; bytes that are not UTF-8 become U+FFFD.
template <typename T>
std::string CompactJSON(const T& v) {
  return ToJSON(v).dump(-1, ' ', false, JSON::error_handler_t::replace);
}

}  // namespace jsonschema
