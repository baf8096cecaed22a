// The value an encoder of lib/kit/encoders.h takes, and the walks that write it as JSON and as
// XML: what encoders.cc and whoever calls Encode include; everyone else needs encoders.h alone.
// Values are views, used on the calling thread for the duration of one Encode call.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
using jsonschema::Marshaler;
using jsonschema::Reference;
using jsonschema::Text;

// A walk over a value that keeps the containers it is inside of on a stack of its own, not on
// the call stack, so that a value nested any number of levels deep takes no more of the thread's
// stack than a flat one. Each open container is a frame that writes one part of itself a step (an
// item, a field, a map entry) and its end after the last part; a part that is a container itself
// becomes a new frame on top, which runs to its end before its parent's next step. So a step
// writes nothing after it has pushed a frame, and pushes at most one.
template <typename Sink>
class Walk {
 public:
  explicit Walk(Sink& sink) : out(sink) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  Sink& out;

  // A frame that calls each(walk, x) for the elements x of [first, last), one a step, then
  // done(walk).
  template <typename It, typename Fn, typename Then>
  void Each(It first, It last, Fn each, Then done) {
    frames_.push_back(std::make_unique<RangeFrame<It, Fn, Then>>(first, last, std::move(each), std::move(done)));
  }

  // A frame that calls each(walk, field) for the fields of record R in order, one a step, then
  // done(walk).
  template <typename R, typename Fn, typename Then>
  void EachField(Fn each, Then done) {
    frames_.push_back(std::make_unique<FieldFrame<R, Fn, Then>>(std::move(each), std::move(done)));
  }

  // Ends the walk after the current step, the open containers left open.
  void Stop() { stopped_ = true; }

  // Runs the frames that the first value pushed until all are done or the walk is stopped.
  void Run() {
    while (!frames_.empty() && !stopped_) {
      if (!frames_.back()->Step(*this)) frames_.pop_back();
    }
  }

 private:
  class Frame {
   public:
    virtual ~Frame() = default;
    // Writes the next part, or the end when there is none left: then false, nothing pushed.
    virtual bool Step(Walk& w) = 0;
  };

  template <typename It, typename Fn, typename Then>
  class RangeFrame final : public Frame {
   public:
    RangeFrame(It first, It last, Fn each, Then done)
        : at_(first), last_(last), each_(std::move(each)), done_(std::move(done)) {}
    bool Step(Walk& w) override {
      if (at_ == last_) {
        done_(w);
        return false;
      }
      each_(w, *at_++);
      return true;
    }

   private:
    It at_, last_;
    Fn each_;
    Then done_;
  };

  template <typename R, typename Fn, typename Then>
  class FieldFrame final : public Frame {
   public:
    FieldFrame(Fn each, Then done) : each_(std::move(each)), done_(std::move(done)) {}
    bool Step(Walk& w) override {
      if (next_ == kCount) {
        done_(w);
        return false;
      }
      Visit(w, next_++, std::make_index_sequence<kCount>());
      return true;
    }

   private:
    static constexpr auto kFields = R::Fields().fields;
    static constexpr size_t kCount = std::tuple_size_v<std::remove_cv_t<decltype(kFields)>>;
    template <size_t... I>
    void Visit(Walk& w, size_t i, std::index_sequence<I...>) {
      ((i == I ? each_(w, std::get<I>(kFields)) : void()), ...);
    }

    size_t next_ = 0;
    Fn each_;
    Then done_;
  };

  std::vector<std::unique_ptr<Frame>> frames_;
  bool stopped_ = false;
};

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

using JSONWalk = Walk<JSONSink>;

// `v` as one JSON value: the JSON form of lib/jsonschema/tojson.h, kind by kind, with a 32-bit
// float's own shortest digits.
template <typename T>
void WriteJSON(JSONWalk& w, const T& v);

template <typename M>
void WriteObject(JSONWalk& w, const M& m) {
  static_assert(jsonschema::kinds::kIs<M, std::map> && Text<typename M::key_type>,
                "a JSON object needs a std::map with text keys");
  if (!w.out.BeginObject()) return w.Stop();
  w.Each(
      std::begin(m), std::end(m),
      [](JSONWalk& w, const auto& kv) {
        w.out.Key(kv.first, false);
        WriteJSON(w, kv.second);
      },
      [](JSONWalk& w) { w.out.EndObject(); });
}

template <typename T>
void WriteJSON(JSONWalk& w, const T& v) {
  if constexpr (HasFields<T>) {
    if (!w.out.BeginObject()) return w.Stop();
    w.template EachField<T>(
        [record = &v](JSONWalk& w, const auto& f) {
          std::string_view key = jsonschema::FieldKey(f);
          if (key == "-") return;
          jsonschema::tagOptions opts = jsonschema::ParseTag(f.tag).second;
          const auto& m = record->*(f.member);
          if (opts.Contains("omitempty") && jsonschema::IsEmpty(m)) return;
          w.out.Key(key, opts.Contains("string"));
          WriteJSON(w, m);
        },
        [](JSONWalk& w) { w.out.EndObject(); });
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
        std::begin(v), std::end(v), [](JSONWalk& w, const auto& e) { WriteJSON(w, e); },
        [](JSONWalk& w) { w.out.EndArray(); });
  } else if constexpr (Map<T>) {
    if (v.empty())
      w.out.Null();
    else
      WriteObject(w, v);
  } else if constexpr (Reference<T>) {
    if (!v) {
      w.out.Null();
    } else if constexpr (Map<jsonschema::ReferencedOf<T>>) {
      WriteObject(w, *v);
    } else {
      WriteJSON(w, *v);
    }
  } else if constexpr (Marshaler<T>) {
    if (!w.out.Parsed(MarshalJSON(v))) w.Stop();
  } else if constexpr (std::is_enum_v<T>) {
    WriteJSON(w, static_cast<std::underlying_type_t<T>>(v));
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form");
  }
}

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

using XMLWalk = Walk<XMLSink>;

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
      std::begin(list), std::end(list), [name](XMLWalk& w, const auto& e) { WriteItem(w, name, e); }, std::move(done));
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
    internal::WriteJSON(w, *static_cast<const T*>(p));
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
