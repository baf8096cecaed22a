// JSON text pieces that more than one module needs: the string writer, and the reader of the
// service's answers (the API client, its error bodies, the update check).
//
// Reading checks the syntax of the whole text once and keeps each value as a span of the text;
// a value is interpreted (a string decoded, a number converted) only when a reader asks for it.
// So the value of a key that no reader looks up is never converted: a number too large for any
// type, a string with bytes that are not UTF-8 or a deep nest costs only the syntax check.
// A JSONDocument is immutable once parsed; any number of threads may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base {

// Appends s as a JSON string in double quotes. Quotes and backslashes get a backslash, \n \r \t
// their short forms, other controls \u00XX. HTML-safe and JavaScript-safe too: "<", ">" and "&"
// become \u003c \u003e \u0026, U+2028 and U+2029 \u2028 and \u2029. Each byte that is not UTF-8
// becomes \ufffd, so the output is always valid UTF-8. Nothing is allocated beyond `out`.
void AppendJSONString(std::string& out, std::string_view s);

// The deepest nesting of arrays and objects: the reader refuses text nested deeper, and kit's
// JSON encoder a value nested deeper.
inline constexpr size_t kJSONMaxDepth = 10000;

enum class JSONKind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

class JSONDocument;

namespace json_detail {
// One value of a document, in the order the values start in the text.
struct Node {
  uint32_t begin;  // first byte of the value (the quote of a string)
  uint32_t end;    // one past its last byte
  uint32_t next;   // index of the first node after this value and everything inside it
  JSONKind kind;
  bool escaped;  // a string with a backslash in it
};
}  // namespace json_detail

// One value of a parsed document; a small handle that stays valid as long as the document.
class JSONValue {
 public:
  JSONKind kind() const;
  bool IsNull() const { return kind() == JSONKind::kNull; }
  bool IsBool() const { return kind() == JSONKind::kBool; }
  bool IsNumber() const { return kind() == JSONKind::kNumber; }
  bool IsString() const { return kind() == JSONKind::kString; }
  bool IsArray() const { return kind() == JSONKind::kArray; }
  bool IsObject() const { return kind() == JSONKind::kObject; }
  // "null", "boolean", "number", "string", "array" or "object".
  const char* TypeName() const;
  // The value's text as it stands in the document.
  std::string_view Raw() const;

  // A boolean's value; false for any other kind.
  bool Bool() const;
  // A string's content with its escapes resolved; each byte that is not UTF-8, and each \u escape
  // of half a surrogate pair, becomes U+FFFD. Empty for any other kind.
  std::string String() const;
  // A number written as an integer (no fraction, no exponent) that fits in 64 bits signed.
  std::optional<int64_t> Int64() const;

  // Object members: the value of the last member with this key (compared after decoding).
  std::optional<JSONValue> Find(std::string_view key) const;

  // Array elements and object members, in document order.
  struct Member;
  template <typename T>
  class Range;
  Range<JSONValue> Elements() const;  // empty unless an array
  Range<Member> Members() const;      // empty unless an object

 private:
  friend class JSONDocument;
  using Node = json_detail::Node;
  JSONValue(const JSONDocument* doc, uint32_t index) : doc_(doc), index_(index) {}
  const Node& node() const;

  const JSONDocument* doc_;
  uint32_t index_;
};

struct JSONValue::Member {
  JSONValue key;  // a string
  JSONValue value;
};

class JSONDocument {
 public:
  // What may follow the value: only white space (a whole text), or anything, unread (the first
  // value of a stream).
  enum class Rest { kWhiteSpace, kIgnored };

  // Checks the syntax of the text (nesting up to kJSONMaxDepth) and indexes its values. The
  // document refers to `text`, which must outlive it and stay unchanged.
  static Result<JSONDocument> Parse(std::string_view text, Rest rest = Rest::kWhiteSpace);

  JSONValue Root() const { return JSONValue(this, 0); }

 private:
  friend class JSONValue;
  class Parser;
  JSONDocument() = default;

  std::string_view text_;
  std::vector<json_detail::Node> nodes_;
};

// ---- optional values
// Null, and a member that is missing, mean "not given": reading them leaves the target as it was.
// This is how every reader of the service's answers takes strings, booleans and integers.

// Reads a string into std::string, a boolean into bool, an integer that fits into an integer
// type; null leaves *out and succeeds. False, leaving *out, for a value of any other kind or an
// integer out of the type's range.
template <typename T>
bool ReadOptional(JSONValue v, T* out);

// The member `key` of an object read as ReadOptional does, a missing key counting as null. A value
// of another kind fails with wrong(value), the base::Error that the caller words.
template <typename T, typename Wrong>
Status ReadOptionalMember(JSONValue obj, std::string_view key, T* out, Wrong&& wrong);

// ---- implementation details of the handles

inline const JSONValue::Node& JSONValue::node() const { return doc_->nodes_[index_]; }
inline JSONKind JSONValue::kind() const { return node().kind; }

template <typename T>
class JSONValue::Range {
 public:
  class Iterator {
   public:
    T operator*() const;
    Iterator& operator++() {
      index_ = doc_->nodes_[index_].next;
      if constexpr (std::is_same_v<T, Member>) index_ = doc_->nodes_[index_].next;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return index_ != o.index_; }

   private:
    friend class Range;
    Iterator(const JSONDocument* doc, uint32_t index) : doc_(doc), index_(index) {}
    const JSONDocument* doc_;
    uint32_t index_;
  };
  Iterator begin() const { return Iterator(doc_, first_); }
  Iterator end() const { return Iterator(doc_, end_); }

 private:
  friend class JSONValue;
  Range(const JSONDocument* doc, uint32_t first, uint32_t end) : doc_(doc), first_(first), end_(end) {}
  const JSONDocument* doc_;
  uint32_t first_, end_;
};

template <>
inline JSONValue JSONValue::Range<JSONValue>::Iterator::operator*() const {
  return JSONValue(doc_, index_);
}
template <>
inline JSONValue::Member JSONValue::Range<JSONValue::Member>::Iterator::operator*() const {
  return {JSONValue(doc_, index_), JSONValue(doc_, doc_->nodes_[index_].next)};
}

inline JSONValue::Range<JSONValue> JSONValue::Elements() const {
  const Node& n = node();
  uint32_t first = IsArray() ? index_ + 1 : n.next;
  return Range<JSONValue>(doc_, first, n.next);
}

inline JSONValue::Range<JSONValue::Member> JSONValue::Members() const {
  const Node& n = node();
  uint32_t first = IsObject() ? index_ + 1 : n.next;
  return Range<Member>(doc_, first, n.next);
}

template <typename T>
bool ReadOptional(JSONValue v, T* out) {
  if (v.IsNull()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.IsString()) return false;
    *out = v.String();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.IsBool()) return false;
    *out = v.Bool();
  } else {
    static_assert(std::is_integral_v<T>, "an optional value is a string, a boolean or an integer");
    std::optional<int64_t> n = v.Int64();
    if (!n || !std::in_range<T>(*n)) return false;
    *out = static_cast<T>(*n);
  }
  return true;
}

template <typename T, typename Wrong>
Status ReadOptionalMember(JSONValue obj, std::string_view key, T* out, Wrong&& wrong) {
  std::optional<JSONValue> v = obj.Find(key);
  if (v && !ReadOptional(*v, out)) return Fail(wrong(*v));
  return {};
}

}  // namespace base
