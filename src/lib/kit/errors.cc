#include "lib/kit/errors.h"

#include <nlohmann/json.hpp>

namespace kit {
namespace {

using nlohmann::json;

base::Status ReadString(const json& j, const char* key, std::string* out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) return base::Fail(std::string("kit: ") + key + " is not a JSON string");
  *out = it->get<std::string>();
  return {};
}

base::Status ReadError(const json& j, Error* out) {
  if (j.is_null()) return {};
  if (!j.is_object()) return base::Fail("kit: error entry is not a JSON object");
  ARV_CHECK(ReadString(j, "message", &out->Message));
  auto md = j.find("metadata");
  if (md == j.end() || md->is_null()) return {};
  if (!md->is_object()) return base::Fail("kit: metadata is not a JSON object");
  for (const auto& [k, v] : md->items()) {
    if (!v.is_string()) return base::Fail("kit: metadata value of " + k + " is not a JSON string");
    out->Info[k] = v.get<std::string>();
  }
  return {};
}

}  // namespace

std::string MarshalJSON(const ErrorResponse& r) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Error& e : r.Errors) {
    nlohmann::ordered_json entry = {{"message", e.Message}};
    if (!e.Info.empty()) entry["metadata"] = e.Info;
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json out = {{"errors", std::move(list)}};
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

base::Result<ErrorResponse> UnmarshalErrorResponse(std::string_view text) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    return base::Fail(std::string("kit: ") + e.what());
  }
  ErrorResponse r;
  if (j.is_null()) return r;
  if (!j.is_object()) return base::Fail("kit: error body is not a JSON object");
  auto it = j.find("errors");
  if (it == j.end() || it->is_null()) return r;
  if (!it->is_array()) return base::Fail("kit: errors is not a JSON array");
  for (const json& entry : *it) {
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
