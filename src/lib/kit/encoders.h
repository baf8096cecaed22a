// The back end's response encoders: a value written to an HTTP response as indented JSON or as
// XML, chosen by media type from DefaultEncoders. kit::Init fills the table at start-up; nothing
// in this program encodes a response. The encoders hold no state and may run on any thread; the
// table is changed only during start-up.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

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

// The value an encoder writes, of any type that has a JSON form: lib/kit/value.h, which whoever
// calls Encode includes.
class Value;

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
// returns that write's error. Bytes that are not UTF-8 are written as U+FFFD, one for each maximal
// ill-formed subpart (base::ToValidUTF8), in strings and object names alike, and a name that two
// keys share once so written is written once, where it came first, with the last value given
// for it. Strings follow base::AppendJSONString, as the log's JSON does: HTML-safe, "<", ">" and
// "&" as \u003c, \u003e and \u0026, and U+2028 and U+2029 escaped too. A 32-bit float has the
// shortest digits that read back as that float ("0.1"); a NaN or an infinity, which JSON cannot
// hold, is null. The only value without a JSON form here is one nested deeper than JSON readers
// take (base::kJSONMaxDepth arrays and objects): an error, before anything is written. The walk
// keeps its place on the heap, so any depth is safe on a small thread stack.
std::shared_ptr<const ResponseEncoder> JSONIndentEncoder();

// Writes a record as XML (see internal::WriteXML), without a declaration, through a buffer that
// goes out with one Write call; returns the encoding's error (a value that is not a record,
// before anything is written) or the write's. Characters that XML cannot hold (controls other
// than tab, line feed and carriage return; bytes that are not UTF-8, replaced as the JSON encoder
// replaces them) are written as U+FFFD; a carriage return is written as "&#13;", so that a reader
// gets it back rather than a line feed. A 32-bit float has its own shortest digits, as in JSON.
// Values of any depth are written, on a small thread stack too.
std::shared_ptr<const ResponseEncoder> XMLEncoder();

// By media type.
using Encoders = std::map<std::string, std::shared_ptr<const ResponseEncoder>, std::less<>>;

// "application/json": JSONIndentEncoder; "application/xml" and "text/xml": XMLEncoder. Filled by
// Init; one table for the whole program, which lib/kit/middleware refers to.
Encoders& DefaultEncoders();

// Fills DefaultEncoders. Later calls do nothing. Cannot fail.
base::Status Init();

}  // namespace kit
