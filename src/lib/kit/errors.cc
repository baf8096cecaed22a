/*
 * Converts the error body between its records and compact JSON through the records' field lists,
 * and renders an error list as bracketed text.
 */
#include "lib/kit/errors.h"

#include "lib/jsonschema/fromjson.h"
#include "lib/jsonschema/tojson.h"

// Both directions follow the records' field lists.
namespace kit {

std::string MarshalJSON(const ErrorResponse& r) { return jsonschema::CompactJSON(r); }

base::Result<ErrorResponse> UnmarshalErrorResponse(std::string_view text) {
  ErrorResponse r;
  ARV_CHECK(jsonschema::ReadJSON(text, &r, "kit"));
  return r;
}

// Each error becomes {message map[k:v ...]}, with pairs in the map's ascending key order and
// errors split by one space; an empty list gives "[]".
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
