#include "base/json.h"

#include <cstdint>
#include <cstring>

#include "base/swar.h"
#include "base/utf8.h"

namespace base {

void AppendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Plain runs are copied whole; eight bytes at a time are skipped while none needs a look.
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
    if (i + 8 <= s.size()) {
      uint64_t x = swar::Load(s.data() + i);
      if (!(swar::Below(x, 0x20) | swar::Has(x, '"') | swar::Has(x, '\\') | swar::Has(x, '<') |
            swar::Has(x, '>') | swar::Has(x, '&') | swar::High(x))) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    char esc[8];
    size_t esc_len = 0;
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        ++i;
        continue;
      }
      if (c == '"' || c == '\\') {
        esc[0] = '\\', esc[1] = static_cast<char>(c), esc_len = 2;
      } else if (c == '\n' || c == '\r' || c == '\t') {
        esc[0] = '\\', esc[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't', esc_len = 2;
      } else {
        std::memcpy(esc, "\\u00", 4);
        esc[4] = kHex[c >> 4], esc[5] = kHex[c & 0xF], esc_len = 6;
      }
    } else {
      Rune r = DecodeRune(s, i);
      len = r.len;
      if (r.Invalid()) {
        std::memcpy(esc, "\\ufffd", 6), esc_len = 6;
      } else if (r.code == 0x2028 || r.code == 0x2029) {
        // Line and paragraph separators break JavaScript string literals.
        std::memcpy(esc, r.code == 0x2028 ? "\\u2028" : "\\u2029", 6), esc_len = 6;
      }
    }
    if (esc_len > 0) {
      out.append(s.data() + run, i - run);
      out.append(esc, esc_len);
      run = i + len;
    }
    i += len;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

}  // namespace base
