// JSON text pieces that more than one writer needs.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Appends s as a JSON string in double quotes. Quotes and backslashes get a backslash, \n \r \t
// their short forms, other controls \u00XX. HTML-safe and JavaScript-safe too: "<", ">" and "&"
// become \u003c \u003e \u0026, U+2028 and U+2029 \u2028 and \u2029. Each byte that is not UTF-8
// becomes \ufffd, so the output is always valid UTF-8. Nothing is allocated beyond `out`.
void AppendJSONString(std::string& out, std::string_view s);

}  // namespace base
