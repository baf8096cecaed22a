// JSON forms of the API records: compact, fields in record order, enumerations as their names.
// Writing and reading follow each record's field list (records.h), through
// lib/jsonschema/tojson.h and fromjson.h.
//
// Reading takes one JSON value. A key the record lacks is ignored (its value is never
// interpreted) and a missing key leaves its field as it was; a value of the wrong JSON type, an enumeration name
// outside its table (or an empty string, a number, a null) and a malformed time fail the whole read. The enumeration
// conversions need dov::Init() first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lib/api/records.h"

namespace api {

// Requests: every field is written. Responses: the fields tagged omitempty are left out when
// empty (an empty text, the zero state, an absent time).
std::string MarshalJSON(const CreateRelease& v);
std::string MarshalJSON(const CreatePublishing& v);
std::string MarshalJSON(const CreateUpload& v);
std::string MarshalJSON(const CreateBuild& v);
std::string MarshalJSON(const CreateAsset& v);
std::string MarshalJSON(const App& v);
std::string MarshalJSON(const Release& v);
std::string MarshalJSON(const Asset& v);
std::string MarshalJSON(const std::vector<Asset>& v);
std::string MarshalJSON(const Build& v);
std::string MarshalJSON(const Channel& v);
std::string MarshalJSON(const Publishing& v);
std::string MarshalJSON(const Upload& v);

base::Status UnmarshalJSON(std::string_view json, CreateRelease* out);
base::Status UnmarshalJSON(std::string_view json, CreatePublishing* out);
base::Status UnmarshalJSON(std::string_view json, CreateUpload* out);
base::Status UnmarshalJSON(std::string_view json, CreateBuild* out);
base::Status UnmarshalJSON(std::string_view json, CreateAsset* out);
base::Status UnmarshalJSON(std::string_view json, App* out);
base::Status UnmarshalJSON(std::string_view json, Release* out);
base::Status UnmarshalJSON(std::string_view json, Asset* out);
base::Status UnmarshalJSON(std::string_view json, std::vector<Asset>* out);
base::Status UnmarshalJSON(std::string_view json, Build* out);
base::Status UnmarshalJSON(std::string_view json, Channel* out);
base::Status UnmarshalJSON(std::string_view json, Publishing* out);
base::Status UnmarshalJSON(std::string_view json, Upload* out);

}  // namespace api
