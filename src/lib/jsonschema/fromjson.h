// Reading a C++ value from JSON, records through their field lists (fields.h), over the
// project's JSON reader (base/json.h): only the keys a record lists are looked up, so the values
// of other keys are never interpreted. lib/api and lib/kit read the service's answers with it.
// Pure functions, any thread.
//
// A key missing from an object leaves its field as it was; null does too, except that it empties
// a list or a map and resets an optional value, and that a type read from a string (below)
// refuses it. Text wants a JSON string, bool a JSON boolean, an integer a JSON integer that fits
// the type; a list wants an array and is replaced whole; a map of text wants an object of
// strings, whose members are added; a record wants an object. An enumeration or a class without
// a field list that offers `base::Status UnmarshalJSON(std::string_view text, T*)` (found by
// argument-dependent lookup: lib/dov's enumerations, api::ISOTime) is read from a JSON string,
// handing over its content; an enumeration's name may not hold a double quote. The tag option
// "string" is not read: no record reads a number from a string. The first value that does not
// fit fails the whole read, naming "<module>: <Record>.<key>".
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "lib/jsonschema/fields.h"

namespace jsonschema {

template <typename T>
concept Unmarshaler = (std::is_enum_v<T> || std::is_class_v<T>)&&!HasFields<T> && !Text<T> && !List<T> && !Map<T> &&
                      !Reference<T> && requires(std::string_view text, T* out) {
  { UnmarshalJSON(text, out) } -> std::same_as<base::Status>;
};

namespace internal {

// Where a value is read, for the messages: "api", "api: Release", "api: Release.state".
struct Place {
  std::string_view module, record, key;
  std::string Name() const {
    std::string s(module);
    if (!record.empty()) s.append(": ").append(record);
    if (!key.empty()) s.append(".").append(key);
    return s;
  }
};

inline std::unexpected<base::Error> Want(const Place& at, std::string_view want, base::JSONValue got) {
  return base::Fail(at.Name() + ": want " + std::string(want) + ", got " + got.TypeName());
}

template <typename T>
base::Status Read(base::JSONValue v, T* out, const Place& at) {
  if constexpr (HasFields<T>) {
    if (v.IsNull()) return {};
    const Place self{at.module, T::Fields().name, {}};
    if (!v.IsObject()) return Want(self, "a JSON object", v);
    base::Status st;
    ForEachField<T>([&](const auto& f) {
      std::string_view key = FieldKey(f);
      if (!st || key == "-") return;
      if (auto x = v.Find(key)) st = Read(*x, &(out->*(f.member)), Place{at.module, self.record, key});
    });
    return st;
  } else if constexpr (kinds::kIs<T, std::optional>) {
    if (v.IsNull()) {
      out->reset();
      return {};
    }
    typename T::value_type x{};
    ARV_CHECK(Read(v, &x, at));
    *out = std::move(x);
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!base::ReadOptional(v, out)) return Want(at, "a JSON string", v);
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!base::ReadOptional(v, out)) return Want(at, "a JSON boolean", v);
    return {};
  } else if constexpr (Integer<T>) {
    if (!base::ReadOptional(v, out)) return Want(at, "a " + std::to_string(sizeof(T) * 8) + "-bit integer", v);
    return {};
  } else if constexpr (kinds::kIs<T, std::vector>) {
    if (v.IsNull()) {
      out->clear();
      return {};
    }
    if (!v.IsArray()) return Want(at, "a JSON array", v);
    T items;
    for (base::JSONValue e : v.Elements()) {
      ElementOf<T> x{};
      ARV_CHECK(Read(e, &x, at));
      items.push_back(std::move(x));
    }
    *out = std::move(items);
    return {};
  } else if constexpr (kinds::kIs<T, std::map>) {
    static_assert(std::is_same_v<typename T::mapped_type, std::string>, "maps are read with text values only");
    if (v.IsNull()) {
      out->clear();
      return {};
    }
    if (!v.IsObject()) return Want(at, "a JSON object", v);
    for (const base::JSONValue::Member& m : v.Members()) {
      if (!m.value.IsString()) return Want(at, "an object of JSON strings", m.value);
      (*out)[m.key.String()] = m.value.String();
    }
    return {};
  } else if constexpr (Unmarshaler<T>) {
    if (!v.IsString()) return Want(at, "a JSON string", v);
    std::string text = v.String();
    if constexpr (std::is_enum_v<T>) {
      if (text.find('"') != std::string::npos) return base::Fail(at.Name() + ": invalid name " + base::Quote(text));
    }
    if (auto st = UnmarshalJSON(text, out); !st) return base::Wrap(st.error(), at.Name());
    return {};
  } else {
    static_assert(sizeof(T) == 0, "this type cannot be read from JSON");
  }
}

}  // namespace internal

// Reads `v` into *out; `module` begins every message.
template <typename T>
base::Status FromJSON(base::JSONValue v, T* out, std::string_view module) {
  return internal::Read(v, out, internal::Place{module, {}, {}});
}

// Reads one JSON text (nothing but white space may follow the value) into *out.
template <typename T>
base::Status ReadJSON(std::string_view text, T* out, std::string_view module) {
  auto doc = base::JSONDocument::Parse(text);
  if (!doc) return base::Wrap(doc.error(), module);
  return FromJSON(doc->Root(), out, module);
}

}  // namespace jsonschema
