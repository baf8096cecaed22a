// The value an encoder of lib/kit/encoders.h takes, and the walks that write it as JSON and as
// XML: what encoders.cc and whoever calls Encode include; everyone else needs encoders.h alone.
// Values are views, used on the calling thread for the duration of one Encode call.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/format.h"
#include "lib/jsonschema/tojson.h"

namespace kit {

namespace internal {

using jsonschema::ElementOf;
using jsonschema::HasFields;
using jsonschema::Integer;
using jsonschema::List;
using jsonschema::Map;
using jsonschema::Reference;
using jsonschema::Text;

// ---- JSON

// The JSON text that a value is written as, call by call in document order (encoders.cc writes
// it): each value is a scalar call or a Begin...End pair; inside an object, Key comes before each
// member's value. A Begin that returns false refuses to go deeper: the walk stops there.
class JSONSink {
 public:
  virtual ~JSONSink() = default;
  virtual void Null() = 0;
  virtual void Bool(bool b) = 0;
  virtual void Int(int64_t n) = 0;
  virtual void Uint(uint64_t n) = 0;
  virtual void Double(double d) = 0;
  virtual void Float(float f) = 0;
  virtual void String(std::string_view s) = 0;
  // A value given as JSON text (a type's own form); text that is not JSON is null. False, as a
  // Begin's, when its nesting goes too deep.
  virtual bool Parsed(std::string_view text) = 0;
  virtual bool BeginArray() = 0;
  virtual void EndArray() = 0;
  virtual bool BeginObject() = 0;
  // The key of the member whose value comes next; a key that is already there keeps its place
  // and takes the new value. With `scalarAsText`, a number or a boolean is written as a JSON
  // string of its text.
  virtual void Key(std::string_view key, bool scalarAsText) = 0;
  virtual void EndObject() = 0;
};

// kit's JSON walk: jsonschema::WalkJSON's rules, kind by kind, on a stack of its own.
using JSONWalk = jsonschema::Walk<JSONSink>;

// ---- XML

// The XML that a value is written as, element by element (encoders.cc writes it with pugixml).
class XMLSink {
 public:
  virtual ~XMLSink() = default;
  virtual void Open(std::string_view name) = 0;
  virtual void Attribute(std::string_view name, std::string_view value) = 0;
  virtual void Text(std::string_view text) = 0;
  virtual void Close() = 0;
};

using XMLWalk = jsonschema::Walk<XMLSink>;

// The text of a 32-bit float in an XML element: its shortest digits, laid out as base::V lays out
// a double's (exponent form below 1e-4 and from 1e21 up, "NaN", "+Inf", "-Inf").
std::string FloatText(float f);

template <typename T>
void WriteXML(XMLWalk& w, std::string_view name, const T& v);
template <typename L, typename Done>
void WriteItems(XMLWalk& w, std::string_view name, const L& list, Done done);

// What goes inside an element for `v`, then the element's end: a record's fields as elements
// named by the fields (one tagged "-" is left out), a map's pairs as <entry key="k">value</entry>,
// a list's items as <item> elements (see WriteItem), text and numbers as text, and a type with a
// JSON form of its own as the text of that form.
template <typename T>
void WriteContent(XMLWalk& w, const T& v) {
  if constexpr (HasFields<T>) {
    w.template EachField<T>(
        [record = &v](XMLWalk& w, const auto& f) {
          if (jsonschema::FieldKey(f) != "-") WriteXML(w, f.name, record->*(f.member));
        },
        [](XMLWalk& w) { w.out.Close(); });
  } else if constexpr (Map<T>) {
    w.Each(
        std::begin(v), std::end(v),
        [](XMLWalk& w, const auto& kv) {
          w.out.Open("entry");
          w.out.Attribute("key", kv.first);
          WriteContent(w, kv.second);
        },
        [](XMLWalk& w) { w.out.Close(); });
  } else if constexpr (List<T>) {
    WriteItems(w, "item", v, [](XMLWalk& w) { w.out.Close(); });
  } else if constexpr (Reference<T>) {
    if (v)
      WriteContent(w, *v);
    else
      w.out.Close();
  } else {
    if constexpr (Text<T>) {
      w.out.Text(v);
    } else if constexpr (std::is_same_v<T, float>) {
      w.out.Text(FloatText(v));
    } else if constexpr (std::is_same_v<T, bool> || std::is_floating_point_v<T>) {
      w.out.Text(base::V(v));
    } else if constexpr (Integer<T>) {
      w.out.Text(std::to_string(v));
    } else {
      jsonschema::JSONWriter j;  // a type with a JSON form of its own, or an enumeration's number
      jsonschema::WriteJSON(j, v);
      w.out.Text(j.Text());
    }
    w.out.Close();
  }
}

// One element named `name` for `v`, whatever its kind.
template <typename T>
void WriteElement(XMLWalk& w, std::string_view name, const T& v) {
  w.out.Open(name);
  WriteContent(w, v);
}

// An item of a list as elements named `name`: a list as one element that holds its own items as
// <item> elements, so that a list of lists keeps the shape of each inner list; anything else as
// WriteXML writes it.
template <typename T>
void WriteItem(XMLWalk& w, std::string_view name, const T& v) {
  if constexpr (Reference<T>) {
    if (v) WriteItem(w, name, *v);
  } else if constexpr (List<T>) {
    WriteElement(w, name, v);
  } else {
    WriteXML(w, name, v);
  }
}

// The items of a list, each as WriteItem writes it, then done(walk).
template <typename L, typename Done>
void WriteItems(XMLWalk& w, std::string_view name, const L& list, Done done) {
  w.Each(
      std::begin(list), std::end(list), [name](XMLWalk& w, const ElementOf<L>& e) { WriteItem(w, name, e); },
      std::move(done));
}

// `v` as elements named `name`: a list as one element per item, an absent reference as none,
// anything else as one element.
template <typename T>
void WriteXML(XMLWalk& w, std::string_view name, const T& v) {
  if constexpr (List<T>) {
    WriteItems(w, name, v, [](XMLWalk&) {});
  } else if constexpr (Reference<T>) {
    if (v) WriteXML(w, name, *v);
  } else {
    WriteElement(w, name, v);
  }
}

}  // namespace internal

// A value of any type that has a JSON form (lib/jsonschema/tojson.h), held by reference for the
// duration of one Encode call.
class Value {
 public:
  template <typename T>
    requires(!std::same_as<std::remove_cvref_t<T>, Value>)
  Value(const T& v)  // NOLINT: any value converts, as an encoder takes any value
      : p_(&v), json_(&JSONOf<T>), xml_(&XMLOf<T>) {}

  // Gives the value to `out`, up to where a Begin of `out` refuses to go deeper.
  void JSON(internal::JSONSink& out) const { json_(p_, out); }
  // A record becomes the root element, named by the record; any other value is refused.
  base::Status XML(internal::XMLSink& out) const { return xml_(p_, out); }

 private:
  template <typename T>
  static void JSONOf(const void* p, internal::JSONSink& out) {
    internal::JSONWalk w(out);
    jsonschema::WalkJSON(w, *static_cast<const T*>(p));
    w.Run();
  }
  template <typename T>
  static base::Status XMLOf(const void* p, internal::XMLSink& out) {
    if constexpr (jsonschema::HasFields<T>) {
      internal::XMLWalk w(out);
      internal::WriteXML(w, T::Fields().name, *static_cast<const T*>(p));
      w.Run();
      return {};
    } else {
      return base::Fail("kit: XML needs a record at the top");
    }
  }

  const void* p_;
  void (*json_)(const void*, internal::JSONSink&);
  base::Status (*xml_)(const void*, internal::XMLSink&);
};

}  // namespace kit
