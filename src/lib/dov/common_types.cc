#include "lib/dov/common_types.h"

#include <nlohmann/json.hpp>

namespace dov {
namespace {

const base::Error& ErrTimestampNotTime() {
  static const base::Error e("Timestamp value not a point in time");
  return e;
}

const base::Error& ErrCompilerInfoNotBytes() {
  static const base::Error e("Expected []byte from database for CompilerInfo");
  return e;
}

// nlohmann's object keeps its keys in std::map order, which is ascending byte order.
nlohmann::json ToJSON(const Box<CompilerInfo>& info) {
  if (!info) return nullptr;
  nlohmann::json obj = nlohmann::json::object();
  for (const auto& [k, v] : *info) obj[k] = v;
  return obj;
}

}  // namespace

base::Status Scan(const ColumnValue& v, Timestamp* out) {
  if (v.kind() != ColumnValue::Kind::kTime) return base::Fail(ErrTimestampNotTime());
  // Normalised again in case the value was built by hand; its zone does not matter here.
  Instant t = Instant::FromUnix(v.time().seconds, v.time().nanos);
  out->Seconds = t.seconds;
  out->Nanos = t.nanos;
  return {};
}

Instant Time(const Timestamp& ts) { return Instant::FromUnix(ts.Seconds, ts.Nanos).Local(); }

ColumnValue Value(const Timestamp& ts) { return ColumnValue::Time(Time(ts)); }

base::Status Scan(const ColumnValue& v, Box<CompilerInfo>* out) {
  if (v.kind() != ColumnValue::Kind::kBytes) return base::Fail(ErrCompilerInfoNotBytes());
  nlohmann::json doc = nlohmann::json::parse(v.bytes(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return base::Fail("CompilerInfo: the column does not hold valid JSON");
  if (doc.is_null()) {
    *out = nullptr;
    return {};
  }
  if (!doc.is_object()) return base::Fail("CompilerInfo: the JSON value is not an object");
  // Check every member before touching the map, so that a bad column changes nothing.
  for (const auto& [k, val] : doc.items()) {
    if (!val.is_string()) {
      return base::Fail("CompilerInfo: the value of member \"" + k + "\" is not a string");
    }
  }
  CompilerInfo& map = out->Mutable();
  for (const auto& [k, val] : doc.items()) map[k] = val.get<std::string>();
  return {};
}

base::Result<ColumnValue> Value(const Box<CompilerInfo>& info) {
  try {
    return ColumnValue::Bytes(ToJSON(info).dump());
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(std::string("CompilerInfo: ") + e.what());
  }
}

std::string RawMessage(const Box<CompilerInfo>& info) {
  return ToJSON(info).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace dov
