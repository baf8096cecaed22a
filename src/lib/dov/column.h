// Database column values: the small tagged value that the enumerations, Timestamp and
// CompilerInfo convert to and from. The kinds must stay apart: an enumeration is written as text
// but read from a byte string only, and a Timestamp travels as a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/instant.h"

namespace dov {

// The point in time of the time kind.
using Instant = base::Instant;

class ColumnValue {
 public:
  enum class Kind { kNull, kInt64, kDouble, kBool, kBytes, kText, kTime };

  ColumnValue() = default;  // null
  static ColumnValue Null() { return ColumnValue(); }
  static ColumnValue Int64(int64_t v) { return ColumnValue(Rep(std::in_place_index<1>, v)); }
  static ColumnValue Double(double v) { return ColumnValue(Rep(std::in_place_index<2>, v)); }
  static ColumnValue Bool(bool v) { return ColumnValue(Rep(std::in_place_index<3>, v)); }
  static ColumnValue Bytes(std::string v) { return ColumnValue(Rep(std::in_place_index<4>, std::move(v))); }
  static ColumnValue Text(std::string v) { return ColumnValue(Rep(std::in_place_index<5>, std::move(v))); }
  static ColumnValue Time(Instant v) { return ColumnValue(Rep(std::in_place_index<6>, v)); }

  Kind kind() const { return static_cast<Kind>(rep_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // Each accessor requires the matching kind.
  int64_t int64() const { return std::get<1>(rep_); }
  double dbl() const { return std::get<2>(rep_); }
  bool boolean() const { return std::get<3>(rep_); }
  std::string_view bytes() const { return std::get<4>(rep_); }
  std::string_view text() const { return std::get<5>(rep_); }
  const Instant& time() const { return std::get<6>(rep_); }

  friend bool operator==(const ColumnValue&, const ColumnValue&) = default;

 private:
  using Rep = std::variant<std::monostate, int64_t, double, bool, std::string, std::string, Instant>;
  explicit ColumnValue(Rep rep) : rep_(std::move(rep)) {}
  Rep rep_;
};

// The default text form of a column value, as error messages show a refused one: "<nil>" for
// null, the digits of a number, true/false, the text itself, bytes as "[104 105]", a time as
// "2006-01-02 15:04:05.5 +0000".
std::string Describe(const ColumnValue& v);

}  // namespace dov
