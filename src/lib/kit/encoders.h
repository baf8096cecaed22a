// The back end's response encoders: a value written to an HTTP response as indented JSON or as
// XML, chosen by media type from DefaultEncoders. kit::Init fills the table at start-up; nothing
// in this program encodes a response. The encoders hold no state and may run on any thread; the
// table is changed only during start-up.
#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "base/format.h"
#include "lib/jsonschema/tojson.h"

namespace kit {

// What an encoder writes to: a header, then the body's bytes. The implementation over a real
// HTTP server's response lives with the service double (tests/service), so that the product
// links no HTTP server.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual void SetHeader(std::string_view name, std::string_view value) = 0;
  virtual base::Status Write(std::string_view bytes) = 0;
};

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
    for (const auto& e : v) WriteXML(out, "item", e);
  } else if constexpr (Reference<T>) {
    if (v) WriteContent(out, *v);
  } else if constexpr (Text<T>) {
    out.Text(v);
  } else if constexpr (std::is_same_v<T, bool> || std::is_floating_point_v<T>) {
    out.Text(base::V(v));
  } else if constexpr (Integer<T>) {
    out.Text(std::to_string(v));
  } else {
    JSON j = ToJSON(v);  // a type with a JSON form of its own, or an enumeration's number
    out.Text(j.is_string() ? j.template get<std::string>() : j.dump());
  }
}

// `v` as elements named `name`: a list as one element per item, an absent reference as none,
// anything else as one element.
template <typename T>
void WriteXML(XMLSink& out, std::string_view name, const T& v) {
  if constexpr (jsonschema::List<T>) {
    for (const auto& e : v) WriteXML(out, name, e);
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

  jsonschema::JSON JSON() const { return json_(p_); }
  // A record becomes the root element, named by the record; any other value is refused.
  base::Status XML(internal::XMLSink& out) const { return xml_(p_, out); }

 private:
  template <typename T>
  static jsonschema::JSON JSONOf(const void* p) {
    return jsonschema::ToJSON(*static_cast<const T*>(p));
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
  jsonschema::JSON (*json_)(const void*);
  base::Status (*xml_)(const void*, internal::XMLSink&);
};

class ResponseEncoder {
 public:
  virtual ~ResponseEncoder() = default;
  virtual base::Status Encode(ResponseWriter& w, const Value& v) const = 0;
};

// A function used as a ResponseEncoder.
class encoderFunc final : public ResponseEncoder {
 public:
  using Func = std::function<base::Status(ResponseWriter&, const Value&)>;
  explicit encoderFunc(Func f) : f_(std::move(f)) {}
  base::Status Encode(ResponseWriter& w, const Value& v) const override { return f_(w, v); }

 private:
  Func f_;
};

// Writes the value as JSON indented by two blanks a level, no prefix, with one Write call, and
// returns that write's error. Every value has a JSON form, so encoding itself never fails: a
// byte that is not UTF-8 is written as U+FFFD and a NaN or an infinity, which JSON cannot hold,
// as null.
std::shared_ptr<const ResponseEncoder> JSONIndentEncoder();

// Writes a record as XML (see internal::WriteXML), without a declaration, through a buffer that
// goes out with one Write call; returns the encoding's error (a value that is not a record,
// before anything is written) or the write's. Characters that XML cannot hold (controls other
// than tab, line feed and carriage return; bytes that are not UTF-8) are written as U+FFFD.
std::shared_ptr<const ResponseEncoder> XMLEncoder();

// By media type.
using Encoders = std::map<std::string, std::shared_ptr<const ResponseEncoder>, std::less<>>;

// "application/json": JSONIndentEncoder; "application/xml" and "text/xml": XMLEncoder. Filled by
// Init; one table for the whole program, which lib/kit/middleware refers to.
Encoders& DefaultEncoders();

// Fills DefaultEncoders. Later calls do nothing. Cannot fail.
base::Status Init();

}  // namespace kit
