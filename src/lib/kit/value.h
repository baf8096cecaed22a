// The value an encoder of lib/kit/encoders.h takes, and the walk that writes it as XML: what
// encoders.cc and whoever calls Encode include; everyone else needs encoders.h alone. Values are
// views, used on the calling thread for the duration of one Encode call.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "base/format.h"
#include "lib/jsonschema/tojson.h"

namespace kit {

namespace internal {

// The XML that a value is written as, element by element (encoders.cc writes it with pugixml).
class XMLSink {
 public:
  virtual ~XMLSink() = default;
  virtual void Open(std::string_view name) = 0;
  virtual void Attribute(std::string_view name, std::string_view value) = 0;
  virtual void Text(std::string_view text) = 0;
  virtual void Close() = 0;
};

template <typename T>
void WriteXML(XMLSink& out, std::string_view name, const T& v);

// What goes inside an element for `v`: a record's fields as elements named by the fields (one
// tagged "-" is left out), a map's pairs as <entry key="k">value</entry>, a list nested in a
// list or a map as <item> elements, text and numbers as text, and a type with a JSON form of its
// own as the text of that form.
template <typename T>
void WriteContent(XMLSink& out, const T& v) {
  using namespace jsonschema;
  if constexpr (HasFields<T>) {
    ForEachField<T>([&](const auto& f) {
      if (FieldKey(f) != "-") WriteXML(out, f.name, v.*(f.member));
    });
  } else if constexpr (Map<T>) {
    for (const auto& [key, x] : v) {
      out.Open("entry");
      out.Attribute("key", key);
      WriteContent(out, x);
      out.Close();
    }
  } else if constexpr (List<T>) {
    for (const ElementOf<T>& e : v) WriteXML(out, "item", e);
  } else if constexpr (Reference<T>) {
    if (v) WriteContent(out, *v);
  } else if constexpr (Text<T>) {
    out.Text(v);
  } else if constexpr (std::is_same_v<T, bool> || std::is_floating_point_v<T>) {
    out.Text(base::V(v));
  } else if constexpr (Integer<T>) {
    out.Text(std::to_string(v));
  } else {
    JSONWriter j;  // a type with a JSON form of its own, or an enumeration's number
    WriteJSON(j, v);
    out.Text(j.Text());
  }
}

// `v` as elements named `name`: a list as one element per item, an absent reference as none,
// anything else as one element.
template <typename T>
void WriteXML(XMLSink& out, std::string_view name, const T& v) {
  if constexpr (jsonschema::List<T>) {
    for (const jsonschema::ElementOf<T>& e : v) WriteXML(out, name, e);
  } else if constexpr (jsonschema::Reference<T>) {
    if (v) WriteXML(out, name, *v);
  } else {
    out.Open(name);
    WriteContent(out, v);
    out.Close();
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

  void JSON(jsonschema::JSONWriter& out) const { json_(p_, out); }
  // A record becomes the root element, named by the record; any other value is refused.
  base::Status XML(internal::XMLSink& out) const { return xml_(p_, out); }

 private:
  template <typename T>
  static void JSONOf(const void* p, jsonschema::JSONWriter& out) {
    jsonschema::WriteJSON(out, *static_cast<const T*>(p));
  }
  template <typename T>
  static base::Status XMLOf(const void* p, internal::XMLSink& out) {
    if constexpr (jsonschema::HasFields<T>) {
      internal::WriteXML(out, T::Fields().name, *static_cast<const T*>(p));
      return {};
    } else {
      return base::Fail("kit: XML needs a record at the top");
    }
  }

  const void* p_;
  void (*json_)(const void*, jsonschema::JSONWriter&);
  base::Status (*xml_)(const void*, internal::XMLSink&);
};

}  // namespace kit
