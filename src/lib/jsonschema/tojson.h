// The JSON text of a C++ value, records through their field lists (fields.h). lib/api writes
// its records with it and jsonschema writes its schemas with it; lib/kit's JSON encoder follows
// the same rules (WalkJSON) into a writer of its own. The walk over a value is a template here;
// the JSON value it builds and the text of it are JSONWriter's, in tojson.cc. Pure functions, any
// thread; a writer is one thread's.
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
#include <memory>
#include <string>
#include <string_view>

#include "lib/jsonschema/fields.h"
#include "lib/jsonschema/walk.h"

namespace jsonschema {

// One JSON value, given call by call in document order, and its text. Each value is a scalar
// call or a Begin...End pair; inside an object, Key comes before each member's value.
class JSONWriter {
 public:
  JSONWriter();
  ~JSONWriter();
  JSONWriter(const JSONWriter&) = delete;
  JSONWriter& operator=(const JSONWriter&) = delete;

  void Null();
  void Bool(bool b);
  void Int(int64_t n);
  void Uint(uint64_t n);
  void Double(double d);
  // A 32-bit float as the double it widens to.
  void Float(float f) { Double(f); }
  void String(std::string_view s);
  // A value given as JSON text (a type's own form); text that is not JSON is null. Like the
  // Begins, it refuses no depth: always true.
  bool Parsed(std::string_view text);
  bool BeginArray();
  void EndArray();
  bool BeginObject();
  // The key of the member whose value comes next; a key that is already there keeps its place
  // and takes the new value. With `scalarAsText`, a number or a boolean is stored as its JSON
  // text, a JSON string.
  void Key(std::string_view key, bool scalarAsText = false);
  void EndObject();

  // The value's text, `indent` blanks a level or compact when negative. Strings and keys are
  // made valid UTF-8 as base::ToValidUTF8 does: one U+FFFD per maximal ill-formed subpart.
  std::string Dump(int indent) const;
  // A string's content, or the compact text of any other value.
  std::string Text() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// An enumeration or class with a JSON form of its own offers `std::string MarshalJSON(const T&)`,
// its JSON text, found by argument-dependent lookup: the enumerations of lib/dov and api::ISOTime
// do. Records, text, lists, maps and references are written by their kind even where such a
// function exists (lib/api has MarshalJSON for its records and a list of them, made from this).
template <typename T>
concept Marshaler = (std::is_enum_v<T> || std::is_class_v<T>)&&!HasFields<T> && !Text<T> && !List<T> && !Map<T> &&
                    !Reference<T> && requires(const T& v) {
  { MarshalJSON(v) } -> std::convertible_to<std::string>;
};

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

template <typename W, typename T>
void WalkJSON(W& w, const T& v);

namespace internal {

template <typename W, typename M>
void WriteObject(W& w, const M& m) {
  static_assert(kinds::kIs<M, std::map> && Text<typename M::key_type>, "a JSON object needs a std::map with text keys");
  if (!w.out.BeginObject()) return w.Stop();
  w.Each(
      std::begin(m), std::end(m),
      [](auto& w, const auto& kv) {
        w.out.Key(kv.first, false);
        WalkJSON(w, kv.second);
      },
      [](auto& w) { w.out.EndObject(); });
}

}  // namespace internal

// Gives `v` to the sink of walk `w` (DirectWalk or Walk, walk.h) as one JSON value, kind by kind.
// The sink has JSONWriter's calls; where a Begin or Parsed returns false, the sink will not go
// deeper and the walk stops.
template <typename W, typename T>
void WalkJSON(W& w, const T& v) {
  if constexpr (HasFields<T>) {
    if (!w.out.BeginObject()) return w.Stop();
    w.template EachField<T>(
        [record = &v](auto& w, const auto& f) {
          std::string_view key = FieldKey(f);
          if (key == "-") return;
          tagOptions opts = ParseTag(f.tag).second;
          const auto& m = record->*(f.member);
          if (opts.Contains("omitempty") && IsEmpty(m)) return;
          w.out.Key(key, opts.Contains("string"));
          WalkJSON(w, m);
        },
        [](auto& w) { w.out.EndObject(); });
  } else if constexpr (Text<T>) {
    w.out.String(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.out.Bool(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.out.Float(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.out.Double(static_cast<double>(v));
  } else if constexpr (Integer<T>) {
    if constexpr (std::is_signed_v<T>)
      w.out.Int(static_cast<int64_t>(v));
    else
      w.out.Uint(static_cast<uint64_t>(v));
  } else if constexpr (List<T>) {
    if (!w.out.BeginArray()) return w.Stop();
    w.Each(
        std::begin(v), std::end(v), [](auto& w, const ElementOf<T>& e) { WalkJSON(w, e); },
        [](auto& w) { w.out.EndArray(); });
  } else if constexpr (Map<T>) {
    if (v.empty())
      w.out.Null();
    else
      internal::WriteObject(w, v);
  } else if constexpr (Reference<T>) {
    if (!v) {
      w.out.Null();
    } else if constexpr (Map<ReferencedOf<T>>) {
      internal::WriteObject(w, *v);
    } else {
      WalkJSON(w, *v);
    }
  } else if constexpr (Marshaler<T>) {
    // Our own types always give valid JSON text; anything else would be written as null.
    if (!w.out.Parsed(MarshalJSON(v))) w.Stop();
  } else if constexpr (std::is_enum_v<T>) {
    WalkJSON(w, static_cast<std::underlying_type_t<T>>(v));
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form");
  }
}

// Gives `v` to `out` as one JSON value.
template <typename T>
void WriteJSON(JSONWriter& out, const T& v) {
  DirectWalk<JSONWriter> w(out);
  WalkJSON(w, v);
}

// Compact JSON text; bytes that are not UTF-8 become U+FFFD (base::ToValidUTF8).
template <typename T>
std::string CompactJSON(const T& v) {
  JSONWriter out;
  WriteJSON(out, v);
  return out.Dump(-1);
}

}  // namespace jsonschema
