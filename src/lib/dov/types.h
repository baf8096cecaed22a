// Hand-written conversions of the platform and state enumerations: parsing, JSON, database
// columns, display names and file extensions, plus the small methods of Task and CloudBuild.
//
// Every conversion reads the module's name and value tables, so it needs dov::Init() first.
// Names travel exactly: parsing is case-sensitive and trims nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "lib/dov/builds.pb.h"
#include "lib/dov/column.h"
#include "lib/dov/model.pb.h"

namespace dov {

// The value whose name (or alias) is exactly `text`; "unrecognized OS value: <text>" otherwise.
base::Result<OS> ParseOS(std::string_view text);
base::Result<Arch> ParseArch(std::string_view text);
base::Result<GoARM> ParseGoARM(std::string_view text);
base::Result<ArchiveFormat> ParseArchiveFormat(std::string_view text);
base::Result<ReleaseState> ParseReleaseState(std::string_view text);
base::Result<BuildState> ParseBuildState(std::string_view text);

// The architecture half of a platform string: an ARM level ("arm7") gives Arch_arm with that
// level, an architecture name gives it with GoARM_GoARMUdef. The error is ParseArch's.
base::Result<std::pair<Arch, GoARM>> ParseArchARM(std::string_view text);

// The text form as a JSON string: "\"linux\"", or "\"8\"" for a value outside the table.
std::string MarshalJSON(OS v);
std::string MarshalJSON(Arch v);
std::string MarshalJSON(GoARM v);
std::string MarshalJSON(ArchiveFormat v);
std::string MarshalJSON(ReleaseState v);
std::string MarshalJSON(BuildState v);

// Reads a name with or without its quotes (every '"' is dropped first). On a name outside the
// table *out becomes 0 and the parse error is returned.
base::Status UnmarshalJSON(std::string_view json, OS* out);
base::Status UnmarshalJSON(std::string_view json, Arch* out);
base::Status UnmarshalJSON(std::string_view json, GoARM* out);
base::Status UnmarshalJSON(std::string_view json, ArchiveFormat* out);
base::Status UnmarshalJSON(std::string_view json, ReleaseState* out);
base::Status UnmarshalJSON(std::string_view json, BuildState* out);

// Reads a byte-string column; any other kind is refused and leaves *out as it was. A name
// outside the table sets *out to 0 and returns the parse error.
base::Status Scan(const ColumnValue& v, OS* out);
base::Status Scan(const ColumnValue& v, Arch* out);
base::Status Scan(const ColumnValue& v, GoARM* out);
base::Status Scan(const ColumnValue& v, ArchiveFormat* out);
base::Status Scan(const ColumnValue& v, ReleaseState* out);
base::Status Scan(const ColumnValue& v, BuildState* out);

// The text form as a text column.
ColumnValue Value(OS v);
ColumnValue Value(Arch v);
ColumnValue Value(GoARM v);
ColumnValue Value(ArchiveFormat v);
ColumnValue Value(ReleaseState v);
ColumnValue Value(BuildState v);

// Display names for people ("macOS", "32-bit", "gzip tarball"); the text form where a value has
// none of its own.
std::string Human(OS v);
std::string Human(Arch v);
std::string Human(ArchiveFormat v);

// The file name ending of a packaging, dot included: "" for raw, ".tar.gz" for tgz; "" for the
// undefined value and values outside the table.
std::string FileExtension(ArchiveFormat v);

// "tasks/<SID>", cleaned as a slash path. The SID is cleaned as if rooted first, so that no SID
// (such as "../x") can lead the path out of "tasks".
std::string Path(const Task& task);

// True while the cloud build has no status yet.
bool Building(const CloudBuild& build);

namespace internal {

// What the shared conversions need to know of one enumeration.
struct EnumTables {
  const char* type;  // "OS"
  const std::map<int32_t, std::string>* names;
  const std::map<std::string, int32_t, std::less<>>* values;
  // true: a refused column kind gives "<type> value not a byte array: <value>"; false: the fixed
  // "<type> value not a []byte".
  bool describe_refused;
};

base::Result<int32_t> ParseEnum(const EnumTables& t, std::string_view text);
std::string MarshalEnumJSON(const EnumTables& t, int32_t v);
base::Status UnmarshalEnumJSON(const EnumTables& t, std::string_view json, int32_t* out);
base::Status ScanEnum(const EnumTables& t, const ColumnValue& v, int32_t* out);
ColumnValue EnumValue(const EnumTables& t, int32_t v);

// The same, typed for one enumeration E.
template <typename E>
base::Result<E> ParseAs(const EnumTables& t, std::string_view text) {
  ARV_TRY(int32_t v, ParseEnum(t, text));
  return static_cast<E>(v);
}

template <typename E>
base::Status UnmarshalAs(const EnumTables& t, std::string_view json, E* out) {
  int32_t v = *out;
  auto st = UnmarshalEnumJSON(t, json, &v);
  *out = static_cast<E>(v);
  return st;
}

template <typename E>
base::Status ScanAs(const EnumTables& t, const ColumnValue& col, E* out) {
  int32_t v = *out;
  auto st = ScanEnum(t, col, &v);
  *out = static_cast<E>(v);
  return st;
}

}  // namespace internal
}  // namespace dov
