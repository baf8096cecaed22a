/*
 * Converts between the wire's zone-less "YYYY-MM-DDTHH:MM:SS[.fraction]" text and a UTC value of
 * seconds plus nanoseconds. Scanning and calendar arithmetic are left to base's helpers. Parse
 * checks the form, then trailing text, then field ranges before converting, and String writes back
 * whole seconds only.
 */
#include "lib/api/isotime.h"

#include <chrono>

#include <fmt/format.h>

#include "base/format.h"
#include "base/instant.h"
#include "lib/jsonschema/jsonschema.h"

namespace api {

ISOTime ISOTime::FromUnix(int64_t seconds, int32_t nanos) {
  // Instant normalises the pair; the tests show FromUnix(0, -1) reading as 1969-12-31T23:59:59, so
  // a negative nanos borrows a second.
  base::Instant i = base::Instant::FromUnix(seconds, nanos);
  ISOTime t;
  t.seconds_ = i.seconds;
  t.nanos_ = i.nanos;
  return t;
}

ISOTime ISOTime::Now() {
  using namespace std::chrono;
  // All nanoseconds since the epoch go in as nanos with zero seconds, leaving Instant to split
  // them into seconds and a remainder.
  auto now = base::Instant::FromUnix(0, duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
  return FromUnix(now.seconds, now.nanos);
}

base::Result<ISOTime> ISOTime::Parse(std::string_view s) {
  auto bad = [&](std::string_view why) {
    return base::Fail(fmt::format("parsing time {} as \"2006-01-02T15:04:05\": {}", base::Quote(s), why));
  };
  auto scanned = base::ScanDateTime(s);
  if (!scanned) {
    return bad(scanned.error() == base::DateTimeFault::kForm ? "not in that form"
                                                             : "no digits after the decimal point");
  }
  // A valid prefix followed by anything, such as "Z" or "+02:00", fails with that rest quoted.
  if (scanned->end != s.size()) return bad(fmt::format("extra text {}", base::Quote(s.substr(scanned->end))));
  // Only the first field out of range is reported; "2020-02-30" gives "day out of range".
  switch (base::FirstOutOfRange(scanned->civil)) {
    case base::CivilField::kNone: break;
    case base::CivilField::kMonth: return bad("month out of range");
    case base::CivilField::kDay: return bad("day out of range");
    case base::CivilField::kHour: return bad("hour out of range");
    case base::CivilField::kMinute: return bad("minute out of range");
    case base::CivilField::kSecond: return bad("second out of range");
  }
  return FromUnix(base::SecondsFromCivil(scanned->civil), scanned->nanos);
}

std::string ISOTime::String() const {
  std::string out;
  // nanos_ is not read, so FromUnix(1588328430, 999999999) writes "2020-05-01T10:20:30".
  base::AppendDateTime(out, base::CivilFromSeconds(seconds_));
  return out;
}

jsonschema::Schema ISOTime::JSONSchema() const {
  jsonschema::Schema s;
  s.Type = {"string"};
  return s;
}

std::string MarshalJSON(const ISOTime& t) { return "\"" + t.String() + "\""; }

base::Status UnmarshalJSON(std::string_view text, ISOTime* out) {
  // Quotes are stripped only as a pair; a lone quote stays and makes Parse fail.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  ARV_TRY(*out, ISOTime::Parse(text));
  return {};
}

}  // namespace api
