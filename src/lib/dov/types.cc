#include "lib/dov/types.h"

#include <vector>

#include <fmt/format.h>

namespace dov {
namespace internal {

base::Result<int32_t> ParseEnum(const EnumTables& t, std::string_view text) {
  auto it = t.values->find(text);
  if (it == t.values->end()) {
    return base::Fail(fmt::format("unrecognized {} value: {}", t.type, text));
  }
  return it->second;
}

std::string MarshalEnumJSON(const EnumTables& t, int32_t v) {
  // Names and digits hold nothing that JSON would escape.
  return "\"" + EnumString(*t.names, v) + "\"";
}

base::Status UnmarshalEnumJSON(const EnumTables& t, std::string_view json, int32_t* out) {
  // A quoted string and the bare name that a string-tagged JSON field hands over read alike.
  std::string text;
  text.reserve(json.size());
  for (char c : json) {
    if (c != '"') text += c;
  }
  auto v = ParseEnum(t, text);
  *out = v.value_or(0);
  if (!v) return std::unexpected(v.error());
  return {};
}

base::Status ScanEnum(const EnumTables& t, const ColumnValue& v, int32_t* out) {
  if (v.kind() != ColumnValue::Kind::kBytes) {
    if (t.describe_refused) {
      return base::Fail(fmt::format("{} value not a byte array: {}", t.type, Describe(v)));
    }
    return base::Fail(fmt::format("{} value not a []byte", t.type));
  }
  auto parsed = ParseEnum(t, v.bytes());
  *out = parsed.value_or(0);
  if (!parsed) return std::unexpected(parsed.error());
  return {};
}

ColumnValue EnumValue(const EnumTables& t, int32_t v) { return ColumnValue::Text(EnumString(*t.names, v)); }

}  // namespace internal

namespace {

using internal::EnumTables;
using internal::ParseAs;
using internal::ScanAs;
using internal::UnmarshalAs;

constexpr EnumTables kOS{"OS", &OS_name, &OS_value, false};
constexpr EnumTables kArch{"Arch", &Arch_name, &Arch_value, false};
constexpr EnumTables kGoARM{"GoARM", &GoARM_name, &GoARM_value, false};
constexpr EnumTables kArchiveFormat{"ArchiveFormat", &ArchiveFormat_name, &ArchiveFormat_value, false};
constexpr EnumTables kReleaseState{"ReleaseState", &ReleaseState_name, &ReleaseState_value, true};

// Display names where they differ from the text form; everything else falls back to String.
std::string HumanOr(const std::map<int32_t, const char*>& names, const EnumTables& t, int32_t v) {
  auto it = names.find(v);
  return it != names.end() ? std::string(it->second) : internal::EnumString(*t.names, v);
}

}  // namespace

// One block per enumeration; BuildState's is in builds.cc.
#define DOV_ENUM_CONVERSIONS(E, tables)                                                                \
  base::Result<E> Parse##E(std::string_view text) { return ParseAs<E>(tables, text); }                 \
  std::string MarshalJSON(E v) { return internal::MarshalEnumJSON(tables, v); }                        \
  base::Status UnmarshalJSON(std::string_view json, E* out) { return UnmarshalAs(tables, json, out); } \
  base::Status Scan(const ColumnValue& v, E* out) { return ScanAs(tables, v, out); }                   \
  ColumnValue Value(E v) { return internal::EnumValue(tables, v); }

DOV_ENUM_CONVERSIONS(OS, kOS)
DOV_ENUM_CONVERSIONS(Arch, kArch)
DOV_ENUM_CONVERSIONS(GoARM, kGoARM)
DOV_ENUM_CONVERSIONS(ArchiveFormat, kArchiveFormat)
DOV_ENUM_CONVERSIONS(ReleaseState, kReleaseState)

#undef DOV_ENUM_CONVERSIONS

base::Result<std::pair<Arch, GoARM>> ParseArchARM(std::string_view text) {
  if (auto level = ParseGoARM(text)) return std::pair{Arch_arm, *level};
  ARV_TRY(Arch arch, ParseArch(text));
  return std::pair{arch, GoARM_GoARMUdef};
}

std::string Human(OS v) {
  static const std::map<int32_t, const char*> kNames = {
      {OS_windows, "Windows"}, {OS_darwin, "macOS"},           {OS_linux, "Linux"},     {OS_freebsd, "FreeBSD"},
      {OS_netbsd, "NetBSD"},   {OS_dragonfly, "DragonFlyBSD"}, {OS_solaris, "Solaris"}, {OS_openbsd, "OpenBSD"},
  };
  return HumanOr(kNames, kOS, v);
}

std::string Human(Arch v) {
  static const std::map<int32_t, const char*> kNames = {
      {Arch_i386, "32-bit"}, {Arch_amd64, "64-bit"}, {Arch_arm, "ARM"}, {Arch_arm64, "ARM64"}, {Arch_ppc64, "PPC64"},
  };
  return HumanOr(kNames, kArch, v);
}

std::string Human(ArchiveFormat v) {
  static const std::map<int32_t, const char*> kNames = {
      {ArchiveFormat_tgz, "gzip tarball"}, {ArchiveFormat_pkg, "pkg installer"},  {ArchiveFormat_msi, "msi installer"},
      {ArchiveFormat_rpm, "rpm package"},  {ArchiveFormat_deb, "debian package"},
  };
  return HumanOr(kNames, kArchiveFormat, v);
}

std::string FileExtension(ArchiveFormat v) {
  switch (v) {
    case ArchiveFormat_tgz: return ".tar.gz";
    case ArchiveFormat_zip: return ".zip";
    case ArchiveFormat_pkg: return ".pkg";
    case ArchiveFormat_msi: return ".msi";
    case ArchiveFormat_rpm: return ".rpm";
    case ArchiveFormat_deb: return ".deb";
    case ArchiveFormat_nupkg: return ".nupkg";
    default: return "";  // raw, the undefined value and values outside the table
  }
}

namespace {

// Lexical cleaning of a slash path: one slash per run, no "." elements, each ".." removes the
// element before it (kept at the front of a relative path, dropped at the root), no trailing
// slash, "." for an empty result.
std::string CleanPath(std::string_view path) {
  bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view el = path.substr(i, j - i);
    i = j + 1;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
      }
      continue;
    }
    parts.push_back(el);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

}  // namespace

std::string Path(const Task& task) {
  // The SID is the service's, not ours: cleaned as a rooted path it cannot climb out of "tasks".
  std::string sid = CleanPath("/" + task.SID);
  return sid == "/" ? "tasks" : "tasks" + sid;
}

}  // namespace dov
