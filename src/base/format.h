// Text forms that fmt does not give directly.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The quoted form of a text: double quotes around it, a backslash before quotes and backslashes,
// \a \b \f \n \r \t \v for those controls, \xhh for other control bytes and for each byte that is
// not UTF-8, \uhhhh or \Uhhhhhhhh for other characters that cannot be printed (IsPrint of
// base/utf8.h).
std::string Quote(std::string_view text);
void AppendQuoted(std::string& out, std::string_view text);

// Lower-case hexadecimal of bytes, no separators.
std::string Hex(std::span<const uint8_t> bytes);
std::string Hex(std::string_view bytes);

// Decodes lower- or upper-case hexadecimal; an odd length or a non-hex character is an error.
Result<std::string> Unhex(std::string_view text);

// The text without the ASCII white space (blank, \t, \n, \v, \f, \r) at either end.
std::string_view TrimSpace(std::string_view text);

// The default text form of a value, as a message's %v shows it.
inline std::string V(std::string_view s) { return std::string(s); }
inline std::string V(const char* s) { return s ? std::string(s) : std::string("<nil>"); }
inline std::string V(bool b) { return b ? "true" : "false"; }
inline std::string V(const Error& e) { return e.message(); }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
std::string V(T n) { return std::to_string(n); }
// Shortest text that reads back as the same double; exponent form for exponents below -4 or from
// 21 up ("1e+21", "1e-05"), "+Inf", "-Inf" and "NaN" for the special values.
std::string V(double d);

}  // namespace base
