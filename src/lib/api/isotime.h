// The API's point in time: "2006-01-02T15:04:05" on the wire, no zone, read as UTC; the calendar
// and the text pieces are base/instant.h's. A value type: any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace jsonschema {
struct Schema;
}

namespace api {

class ISOTime {
 public:
  // The zero time, 0001-01-01T00:00:00.
  ISOTime() = default;
  static ISOTime FromUnix(int64_t seconds, int32_t nanos = 0);
  static ISOTime Now();

  // Exactly "YYYY-MM-DDTHH:MM:SS" with an optional fraction (".", one or more digits); no zone.
  // Takes the text without its JSON quotes.
  static base::Result<ISOTime> Parse(std::string_view text);

  // The nineteen-character form; the fraction is not written.
  std::string String() const;

  int64_t Unix() const { return seconds_; }
  int32_t Nanos() const { return nanos_; }
  bool IsZero() const { return *this == ISOTime(); }

  auto operator<=>(const ISOTime&) const = default;

  // Its JSON schema: a "string" and nothing else.
  jsonschema::Schema JSONSchema() const;

 private:
  static constexpr int64_t kZeroSeconds = -62135596800;  // 0001-01-01T00:00:00 UTC
  int64_t seconds_ = kZeroSeconds;
  int32_t nanos_ = 0;
};

// The JSON form: String() in double quotes.
std::string MarshalJSON(const ISOTime& t);
// Reads that form, with or without its double quotes, as Parse does; *out is left as it was on
// failure.
base::Status UnmarshalJSON(std::string_view text, ISOTime* out);

}  // namespace api
