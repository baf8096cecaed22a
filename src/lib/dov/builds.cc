// BuildState's conversions and CloudBuild's state; the enumeration itself is declared with the
// build records.
#include "lib/dov/types.h"

namespace dov {
namespace {

constexpr internal::EnumTables kBuildState{"BuildState", &BuildState_name, &BuildState_value, true};

}  // namespace

base::Result<BuildState> ParseBuildState(std::string_view text) {
  return internal::ParseAs<BuildState>(kBuildState, text);
}
std::string MarshalJSON(BuildState v) { return internal::MarshalEnumJSON(kBuildState, v); }
base::Status UnmarshalJSON(std::string_view json, BuildState* out) {
  return internal::UnmarshalAs(kBuildState, json, out);
}
base::Status Scan(const ColumnValue& v, BuildState* out) { return internal::ScanAs(kBuildState, v, out); }
ColumnValue Value(BuildState v) { return internal::EnumValue(kBuildState, v); }

bool Building(const CloudBuild& build) { return build.Status.empty(); }

}  // namespace dov
