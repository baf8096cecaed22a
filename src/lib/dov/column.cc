/*
 * Renders a ColumnValue as text for error messages with one switch over its kind; a time is built
 * from the date, a trimmed fraction and a numeric zone offset using the base formatting helpers.
 */
#include "lib/dov/column.h"

#include "base/format.h"

namespace dov {
namespace {

std::string DescribeTime(const Instant& t) {
  std::string out;
  base::AppendDateTime(out, t.Civil(), ' ');
  base::AppendFraction(out, t.nanos);
  out += ' ';
  base::AppendUTCOffset(out, t.utc_offset, base::OffsetForm::kDigits);
  return out;
}

}  // namespace

std::string Describe(const ColumnValue& v) {
  switch (v.kind()) {
    case ColumnValue::Kind::kNull: return "<nil>";
    case ColumnValue::Kind::kInt64: return base::V(v.int64());
    case ColumnValue::Kind::kDouble: return base::V(v.dbl());
    case ColumnValue::Kind::kBool: return base::V(v.boolean());
    case ColumnValue::Kind::kBytes: {
      std::string out = "[";
      for (unsigned char c : v.bytes()) {
        // The string starts as "[", so a space goes before every byte but the first, and empty
        // bytes give "[]".
        if (out.size() > 1) out += ' ';
        out += std::to_string(c);
      }
      return out + "]";
    }
    case ColumnValue::Kind::kText: return std::string(v.text());
    case ColumnValue::Kind::kTime: return DescribeTime(v.time());
  }
  return {};
}

}  // namespace dov
