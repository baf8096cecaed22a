// Database and time forms of Timestamp, and the JSON and database forms of CompilerInfo (the
// compiler facts of an Asset). CompilerInfo's JSON is one compact object, keys in ascending byte
// order, so equal maps always give equal bytes.
#pragma once

#include <string>

#include "base/error.h"
#include "lib/dov/column.h"
#include "lib/dov/common.pb.h"
#include "lib/dov/runtime.h"

namespace dov {

// Reads a time column: Seconds becomes the floor of the seconds since the epoch, Nanos the rest
// (0 to 999,999,999), whatever the value's zone. Any other kind is refused and changes nothing.
base::Status Scan(const ColumnValue& v, Timestamp* out);

// The instant Seconds + Nanos after the epoch in the local zone, Nanos carried into Seconds by
// floor division first (5 s with -1 ns is 4.999999999 s).
Instant Time(const Timestamp& ts);
ColumnValue Value(const Timestamp& ts);

// Reads a byte-string column holding JSON: an object of string members is merged into the map
// (created when absent), the literal null makes the map absent. Anything else fails and leaves
// the map as it was.
base::Status Scan(const ColumnValue& v, Box<CompilerInfo>* out);

// The map as a byte-string column of compact JSON ("null" when absent). Texts that are not UTF-8
// cannot be written as JSON and give an error rather than altered facts.
base::Result<ColumnValue> Value(const Box<CompilerInfo>& info);

// The same JSON, for embedding in a larger document. It cannot report an error, so bytes that
// are not UTF-8 come out as U+FFFD.
std::string RawMessage(const Box<CompilerInfo>& info);

}  // namespace dov
