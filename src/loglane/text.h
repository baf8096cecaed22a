// The text pieces the line formats share: time forms, number forms, escaping, value texts and the
// key=value pair writer. Internal to the library (and its tests).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "loglane/value.h"

namespace loglane::text {

// "2006-01-02T15:04:05-0700" in the local zone.
void AppendLogfmtTime(std::string& out, TimePoint t);
// "01-02|15:04:05" in the local zone.
void AppendTermTime(std::string& out, TimePoint t);
// RFC 3339 with up to nine fraction digits, trailing zeros dropped, "Z" for a zero offset.
void AppendRfc3339Nano(std::string& out, TimePoint t);

// Fixed point with exactly three decimals; "NaN", "+Inf", "-Inf".
void AppendFixed3(std::string& out, double d);
// The default %v text of a float: shortest digits, exponent form for exponents below -4 or from
// 6 up ("1e+06", "1e-05").
void AppendShortest(std::string& out, double d, bool is32);

// The logfmt escaping of a text value: unchanged when it needs neither quotes nor escapes
// (nothing allocated), quoted when it has a blank, a control character, "=" or a double quote,
// and with backslashes doubled (and \t \n \r \" escapes) otherwise.
void AppendEscaped(std::string& out, std::string_view s);
std::string EscapeString(std::string_view s);

// %+v of a value.
void AppendDescribe(std::string& out, const Value& v);

// The logfmt value text.
void AppendLogfmtValue(std::string& out, const Value& v);
std::string FormatLogfmtValue(const Value& v);

// Writes the pairs of `ctx` ("key=value", blank-separated; a key that is not a text becomes
// LOGLANE_ERROR=<its value text> and its value is dropped), keys coloured with `color` when it is
// above 0. `first` says whether nothing was written before on this line.
void AppendPairs(std::string& out, std::span<const Value> ctx, int color, bool first);

}  // namespace loglane::text
