/*
 * Encodes the update-check request as compact JSON and decodes the reply into Response, with RFC
 * 3339 parsing for the release date. Decoding parses one JSON document and reads only the known
 * keys of the top object and its release object through Get. A value of the wrong kind becomes a
 * Mismatch error that names the JSON kind, the key and the wanted type.
 */
#include "sdk/proto/proto.h"

#include <fmt/format.h>

#include "base/json.h"

namespace proto {

namespace {

using base::JSONKind;
using base::JSONValue;

// Any kind other than bool, string, object or array is named number.
const char* Kind(JSONValue v) {
  switch (v.kind()) {
    case JSONKind::kBool: return "bool";
    case JSONKind::kString: return "string";
    case JSONKind::kObject: return "object";
    case JSONKind::kArray: return "array";
    default: return "number";
  }
}

// For {"available":"yes"} with bool wanted, this gives: json: cannot unmarshal string into field
// "available" of type bool.
base::Error Mismatch(JSONValue v, std::string_view key, std::string_view want) {
  return base::Error(fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", Kind(v), key, want));
}

// A string or boolean member: missing or null leaves the field empty.
template <typename T>
base::Status Get(JSONValue obj, std::string_view key, T& out) {
  // The callback builds the error for a member of the wrong kind, and T decides whether bool or
  // string is the wanted type.
  return base::ReadOptionalMember(
      obj, key, &out, [&](JSONValue v) { return Mismatch(v, key, std::is_same_v<T, bool> ? "bool" : "string"); });
}

}  // namespace

std::string Request::ToJSON() const {
  const std::pair<const char*, const std::string*> fields[] = {
      {"app_id", &AppID},
      {"channel", &Channel},
      {"os", &OS},
      {"arch", &Arch},
      {"goarm", &GoARM},
      {"target_version", &TargetVersion},
      {"current_version", &CurrentVersion},
      {"current_sha256", &CurrentSHA256},
  };
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    // Before the first pair, out holds only "{", so a comma goes before every pair except the
    // first.
    if (out.size() > 1) out += ',';
    base::AppendJSONString(out, key);
    out += ':';
    // An empty field is written as "" and is never left out.
    base::AppendJSONString(out, *value);
  }
  out += '}';
  return out;
}

base::Result<Time> ParseRFC3339(std::string_view s) {
  auto bad = [&] { return base::Fail(fmt::format("parsing time \"{}\" as RFC 3339: not a valid date and time", s)); };
  auto scanned = base::ScanDateTime(s);
  // Fields out of range, such as 2023-02-29, are rejected here, before the zone is read.
  if (!scanned || base::FirstOutOfRange(scanned->civil) != base::CivilField::kNone) return bad();
  size_t i = scanned->end;
  auto digit = [&](size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
  int offset = 0;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // The zone must be exactly ±hh:mm. The size test comes before s[i + 3] is read.
    if (!digit(i + 1) || !digit(i + 2) || i + 3 >= s.size() || s[i + 3] != ':' || !digit(i + 4) || !digit(i + 5)) {
      return bad();
    }
    int oh = (s[i + 1] - '0') * 10 + (s[i + 2] - '0');
    int om = (s[i + 4] - '0') * 10 + (s[i + 5] - '0');
    if (oh > 23 || om > 59) return bad();
    // For example, -07:00 gives an offset of -25200.
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return bad();
  }
  // Any trailing character, as in 15:04:05Zx, fails.
  if (i != s.size()) return bad();
  // The civil time is read as if it were UTC, and then the offset is taken away. For example,
  // 2006-01-02T15:04:05-07:00 gives 1136214245 + 25200 = 1136239445. The offset is kept so the
  // time shows in its own zone.
  return Time{
      .seconds = base::SecondsFromCivil(scanned->civil) - offset, .nanos = scanned->nanos, .utc_offset = offset};
}

base::Result<Response> DecodeResponse(std::string_view body) {
  // Reads one value and leaves the rest; only the keys of the records are looked at, so the
  // values of others are never interpreted.
  auto doc = base::JSONDocument::Parse(body, base::JSONDocument::Rest::kIgnored);
  if (!doc) return base::Wrap(doc.error(), "json");
  JSONValue v = doc->Root();
  Response r;
  // A null document decodes to an empty Response, not an error.
  if (v.IsNull()) return r;
  if (!v.IsObject()) return base::Fail(Mismatch(v, "", "object"));
  ARV_CHECK(Get(v, "available", r.Available));
  ARV_CHECK(Get(v, "download_url", r.DownloadURL));
  ARV_CHECK(Get(v, "checksum", r.Checksum));
  ARV_CHECK(Get(v, "signature", r.Signature));
  ARV_CHECK(Get(v, "patch_type", r.Patch));
  if (auto rel = v.Find("release"); rel && !rel->IsNull()) {
    if (!rel->IsObject()) return base::Fail(Mismatch(*rel, "release", "object"));
    ARV_CHECK(Get(*rel, "title", r.Release.Title));
    ARV_CHECK(Get(*rel, "version", r.Release.Version));
    ARV_CHECK(Get(*rel, "description", r.Release.Description));
    std::string date;
    ARV_CHECK(Get(*rel, "create_date", date));
    // Get has already rejected a create_date that is not a string. A missing or null one leaves
    // CreateDate zero.
    if (auto d = rel->Find("create_date"); d && d->IsString()) {
      ARV_TRY(r.Release.CreateDate, ParseRFC3339(date));
    }
  }
  return r;
}

}  // namespace proto
