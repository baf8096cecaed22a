// The service's JSON error body: {"errors":[{"message":"...","metadata":{"k":"v"}}]}. Plain
// records and pure functions: any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lib/jsonschema/fields.h"

namespace kit {

using M = std::map<std::string, std::string>;

struct Error {
  std::string Message;
  M Info;  // left out of written JSON when empty
  bool operator==(const Error&) const = default;

  static constexpr auto Fields() {
    using jsonschema::Field;
    return jsonschema::Record("Error", Field("Message", &Error::Message, "message"),
                              Field("Info", &Error::Info, "metadata,omitempty"));
  }
};

struct ErrorResponse {
  std::vector<Error> Errors;

  static constexpr auto Fields() {
    return jsonschema::Record("ErrorResponse", jsonschema::Field("Errors", &ErrorResponse::Errors, "errors"));
  }
};

// Compact JSON of the record.
std::string MarshalJSON(const ErrorResponse& r);

// Reads one JSON value. Keys the records lack are ignored, a missing or null key leaves its field
// empty; anything that is not such a record (not JSON, another shape, a non-text message or
// metadata value) is an error.
base::Result<ErrorResponse> UnmarshalErrorResponse(std::string_view json);

// The list in its default text form: [{m map[]} {n map[k:v x:y]}], metadata keys ascending.
std::string FormatErrors(const std::vector<Error>& errors);

}  // namespace kit
