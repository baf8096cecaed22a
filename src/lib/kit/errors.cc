#include "lib/kit/errors.h"

#include "base/json.h"
#include "lib/jsonschema/tojson.h"

namespace kit {
namespace {

using base::JSONValue;

// Only the keys of the records are looked at: the values of others are never interpreted.
base::Status ReadString(JSONValue j, const char* key, std::string* out) {
  auto v = j.Find(key);
  if (!v || v->IsNull()) return {};
  if (!v->IsString()) return base::Fail(std::string("kit: ") + key + " is not a JSON string");
  *out = v->String();
  return {};
}

base::Status ReadError(JSONValue j, Error* out) {
  if (j.IsNull()) return {};
  if (!j.IsObject()) return base::Fail("kit: error entry is not a JSON object");
  ARV_CHECK(ReadString(j, "message", &out->Message));
  auto md = j.Find("metadata");
  if (!md || md->IsNull()) return {};
  if (!md->IsObject()) return base::Fail("kit: metadata is not a JSON object");
  for (const JSONValue::Member& m : md->Members()) {
    std::string k = m.key.String();
    if (!m.value.IsString()) return base::Fail("kit: metadata value of " + k + " is not a JSON string");
    out->Info[k] = m.value.String();
  }
  return {};
}

}  // namespace

std::string MarshalJSON(const ErrorResponse& r) { return jsonschema::CompactJSON(r); }

base::Result<ErrorResponse> UnmarshalErrorResponse(std::string_view text) {
  auto doc = base::JSONDocument::Parse(text);
  if (!doc) return base::Wrap(doc.error(), "kit");
  JSONValue j = doc->Root();
  ErrorResponse r;
  if (j.IsNull()) return r;
  if (!j.IsObject()) return base::Fail("kit: error body is not a JSON object");
  auto list = j.Find("errors");
  if (!list || list->IsNull()) return r;
  if (!list->IsArray()) return base::Fail("kit: errors is not a JSON array");
  for (JSONValue entry : list->Elements()) {
    Error e;
    ARV_CHECK(ReadError(entry, &e));
    r.Errors.push_back(std::move(e));
  }
  return r;
}

std::string FormatErrors(const std::vector<Error>& errors) {
  std::string out = "[";
  for (size_t i = 0; i < errors.size(); i++) {
    if (i) out += ' ';
    out += '{';
    out += errors[i].Message;
    out += " map[";
    bool first = true;
    for (const auto& [k, v] : errors[i].Info) {
      if (!first) out += ' ';
      first = false;
      out += k + ":" + v;
    }
    out += "]}";
  }
  return out + "]";
}

}  // namespace kit
