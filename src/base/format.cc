/*
 * Text helpers built on UTF-8 decoding and to_chars. AppendQuoted walks the input one rune at a
 * time with DecodeRune and picks an escape for each rune, and Quote and Unhex's error messages
 * build on it. Hex and Unhex turn each byte into two digits and back, and V lays out a double from
 * to_chars output.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"

namespace base {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexN(std::string& out, uint32_t v, int digits) {
  // Writes the low `digits` nibbles, most significant first; for v = 0x1b and digits 2 this
  // appends 1b.
  for (int i = digits - 1; i >= 0; --i) out.push_back(kHexDigits[(v >> (4 * i)) & 0xF]);
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  while (!text.empty()) {
    Rune rune = DecodeRune(text);
    char32_t r = rune.code;
    size_t n = rune.len;
    // An invalid rune escapes only its first byte and then decodes again from the next byte, so a
    // rejected sequence such as a surrogate comes out as one \x per byte.
    if (rune.Invalid()) {
      out.append("\\x");
      AppendHexN(out, static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    if (n == 1) {
      char c = static_cast<char>(r);
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\a': out.append("\\a"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\v': out.append("\\v"); break;
        default:
          // Single-byte controls without a named escape, and DEL, become \xhh; 0x1b gives \x1b.
          if (r < 0x20 || r == 0x7F) {
            out.append("\\x");
            AppendHexN(out, r, 2);
          } else {
            out.push_back(c);
          }
      }
    } else if (IsPrint(r)) {
      // A printable multi-byte character is copied as its original bytes, not encoded again.
      out.append(text.substr(0, n));
    } else if (r < 0x10000) {
      out.append("\\u");
      AppendHexN(out, r, 4);
    } else {
      out.append("\\U");
      AppendHexN(out, r, 8);
    }
    text.remove_prefix(n);
  }
  out.push_back('"');
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendQuoted(out, text);
  return out;
}

std::string Hex(std::span<const uint8_t> bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 0xF];
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  return Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t b = text.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(kSpace) - b + 1);
}

Result<std::string> Unhex(std::string_view text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  // The high digit is checked before the length, so "zz" reports an invalid byte, while "abc"
  // decodes its first pair and then reports the odd length.
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]);
    if (hi < 0) return Fail("encoding/hex: invalid byte: " + Quote(text.substr(i, 1)));
    if (i + 1 >= text.size()) return Fail("encoding/hex: odd length hex string");
    int lo = nibble(text[i + 1]);
    if (lo < 0) return Fail("encoding/hex: invalid byte: " + Quote(text.substr(i + 1, 1)));
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

std::string V(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits in exponent form, then laid out as %g would with the
  // exponent threshold of 21.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  size_t e = sci.find('e');
  // The exponent is the text after 'e'; for 1.5e-05 it reads -5.
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  if (exp < -4 || exp >= 21) {
    // to_chars writes "1e+21" / "1.5e-05" already in the wanted form.
    return std::string(sci);
  }
  // Inside the range, the fixed form without a precision still gives the shortest round-trip
  // digits, so 1e20 is written out in full.
  res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, res.ptr - buf);
}

}  // namespace base
