/*
 * Writes strings as escaped JSON and indexes JSON text for lazy reading. AppendJSONString copies
 * each run of bytes that needs no escape in one append and splices escape sequences between the
 * runs. Parse runs the Parser once over the text. The Parser checks syntax and appends one node
 * per value, in the order the values start. It tracks open containers on an explicit stack instead
 * of recursing. The JSONValue accessors interpret a node's span only when asked: Unquote decodes
 * strings, std::from_chars converts integers, and Find matches keys.
 */
#include "base/json.h"

#include <charconv>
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
    // The word test needs eight whole bytes, so the last few bytes always go one at a time; when a
    // word fails, one position takes the slow path and the word test is tried again from the next.
    if (i + 8 <= s.size()) {
      uint64_t x = swar::Load(s.data() + i);
      if (!(swar::Below(x, 0x20) | swar::Has(x, '"') | swar::Has(x, '\\') | swar::Has(x, '<') | swar::Has(x, '>') |
            swar::Has(x, '&') | swar::High(x))) {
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
      // A valid character other than U+2028 and U+2029 leaves esc_len at zero, so its bytes stay
      // in the pending run and are copied unchanged.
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

// ---- reading

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 'x' for a printable ASCII character, '\xNN' otherwise.
std::string CharText(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F && c != '\'') return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("'\\x") + kHex[u >> 4] + kHex[u & 0xF] + "'";
}

// Four hexadecimal digits at s[i..i+4), or -1.
int32_t Hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  int32_t v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    int h = HexValue(s[k]);
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

// The content of a string whose syntax was checked (without its quotes), escapes resolved.
std::string Unquote(std::string_view s, bool escaped) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The parser has already checked that each backslash starts a valid escape, with four hex
    // digits after a u, so s[i + 1] and Hex4 are read unchecked here.
    if (c == '\\' && escaped) {
      char e = s[i + 1];
      i += 2;
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t r = static_cast<char32_t>(Hex4(s, i));
          i += 4;
          if (r >= 0xD800 && r < 0xDC00) {
            // A high surrogate counts only with a low one right after it.
            int32_t lo = i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' ? Hex4(s, i + 2) : -1;
            if (lo >= 0xDC00 && lo < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
              i += 6;
            } else {
              r = kRuneError;
            }
          } else if (r >= 0xDC00 && r < 0xE000) {
            r = kRuneError;
          }
          AppendRune(out, r);
          break;
        }
        default: out.push_back(e);  // " \ /
      }
    } else if (c < 0x80) {
      size_t j = i + 1;
      while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80 && s[j] != '\\') ++j;
      out.append(s.substr(i, j - i));
      i = j;
    } else {
      // The parser did not check non-ASCII bytes; here an invalid sequence becomes U+FFFD and i
      // moves past r.len bytes.
      Rune r = DecodeRune(s, i);
      if (r.Invalid()) {
        AppendRune(out, kRuneError);
      } else {
        out.append(s.substr(i, r.len));
      }
      i += r.len;
    }
  }
  return out;
}

}  // namespace

class JSONDocument::Parser {
 public:
  Parser(JSONDocument& doc, std::string_view text) : doc_(doc), s_(text) {}

  // Reads one value starting at the current position; on success the position is just after it.
  Status Value() {
    // The stack holds node indexes, so Close can fill in end and next once the closer is read; its
    // size is the current depth, which is checked before each push.
    std::vector<uint32_t> open;  // containers not yet closed, innermost last
    for (;;) {
      // A value starts here.
      SkipSpace();
      if (i_ >= s_.size()) return EndOfInput();
      char c = s_[i_];
      if (c == '{' || c == '[') {
        if (open.size() >= kJSONMaxDepth) return Fail("exceeded max depth");
        open.push_back(Push(c == '{' ? JSONKind::kObject : JSONKind::kArray));
        ++i_;
        SkipSpace();
        // An empty container is closed at once and counts as a finished value; otherwise an
        // object's first key is read and the loop returns to read the first value.
        if (i_ < s_.size() && s_[i_] == (c == '{' ? '}' : ']')) {
          ++i_;
          Close(open);
        } else {
          if (c == '{') ARV_CHECK(Key());
          continue;
        }
      } else {
        ARV_CHECK(Scalar());
      }
      // A value has ended: close the containers that end with it, then go on to the next value.
      for (;;) {
        if (open.empty()) return {};
        bool object = doc_.nodes_[open.back()].kind == JSONKind::kObject;
        SkipSpace();
        if (i_ >= s_.size()) return EndOfInput();
        c = s_[i_];
        // After a comma an object first needs its key; a closer right after the comma then reaches
        // Key or Scalar and is refused there, as in "[1,]".
        if (c == ',') {
          ++i_;
          if (object) ARV_CHECK(Key());
          break;
        }
        if (c != (object ? '}' : ']')) {
          return Invalid(c, object ? "after object key:value pair" : "after array element");
        }
        ++i_;
        Close(open);
      }
    }
  }

  Status Rest(JSONDocument::Rest rest) {
    if (rest == JSONDocument::Rest::kIgnored) return {};
    SkipSpace();
    if (i_ < s_.size()) return Invalid(s_[i_], "after top-level value");
    return {};
  }

 private:
  // end is one past the closer, since i_ was advanced first; next is the node count, since
  // everything inside was pushed after this node. In "[1,[2]]" the nodes are 0 outer, 1 "1", 2
  // inner and 3 "2", and both containers get next 4.
  void Close(std::vector<uint32_t>& open) {
    JSONValue::Node& n = doc_.nodes_[open.back()];
    n.end = static_cast<uint32_t>(i_);
    n.next = static_cast<uint32_t>(doc_.nodes_.size());
    open.pop_back();
  }

  uint32_t Push(JSONKind kind) {
    auto index = static_cast<uint32_t>(doc_.nodes_.size());
    doc_.nodes_.push_back({static_cast<uint32_t>(i_), 0, 0, kind, false});
    return index;
  }
  void Finish(uint32_t index) {
    doc_.nodes_[index].end = static_cast<uint32_t>(i_);
    doc_.nodes_[index].next = index + 1;
  }

  void SkipSpace() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
  }

  // An object key, then the colon after it.
  Status Key() {
    SkipSpace();
    if (i_ >= s_.size()) return EndOfInput();
    if (s_[i_] != '"') return Invalid(s_[i_], "looking for beginning of object key string");
    ARV_CHECK(String());
    SkipSpace();
    if (i_ >= s_.size()) return EndOfInput();
    if (s_[i_] != ':') return Invalid(s_[i_], "after object key");
    ++i_;
    return {};
  }

  Status Scalar() {
    char c = s_[i_];
    if (c == '"') return String();
    if (c == 't') return Literal("true", JSONKind::kBool);
    if (c == 'f') return Literal("false", JSONKind::kBool);
    if (c == 'n') return Literal("null", JSONKind::kNull);
    if (c == '-' || IsDigit(c)) return Number();
    return Invalid(c, "looking for beginning of value");
  }

  Status Literal(std::string_view word, JSONKind kind) {
    uint32_t index = Push(kind);
    for (char w : word) {
      if (i_ >= s_.size()) return EndOfInput();
      if (s_[i_] != w) return Invalid(s_[i_], "in literal " + std::string(word));
      ++i_;
    }
    Finish(index);
    return {};
  }

  Status Number() {
    uint32_t index = Push(JSONKind::kNumber);
    auto digits = [&] {
      size_t from = i_;
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
      return i_ > from;
    };
    auto need_digit = [&](const char* where) -> Status {
      if (i_ >= s_.size()) return EndOfInput();
      if (!IsDigit(s_[i_])) return Invalid(s_[i_], where);
      return {};
    };
    if (s_[i_] == '-') {
      ++i_;
      ARV_CHECK(need_digit("in numeric literal"));
    }
    // A leading zero takes no more digits: in "01" the number ends after the 0, and the '1' is
    // then refused as text following the value.
    if (s_[i_] == '0') {
      ++i_;
    } else {
      digits();
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      ARV_CHECK(need_digit("after decimal point in numeric literal"));
      digits();
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      ARV_CHECK(need_digit("in exponent of numeric literal"));
      digits();
    }
    Finish(index);
    return {};
  }

  Status String() {
    uint32_t index = Push(JSONKind::kString);
    bool escaped = false;
    ++i_;  // the opening quote
    for (;;) {
      while (i_ + 8 <= s_.size()) {
        uint64_t x = swar::Load(s_.data() + i_);
        if (swar::Below(x, 0x20) | swar::Has(x, '"') | swar::Has(x, '\\')) break;
        i_ += 8;
      }
      if (i_ >= s_.size()) return EndOfInput();
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') break;
      if (c < 0x20) return Invalid(s_[i_], "in string literal");
      if (c == '\\') {
        escaped = true;
        if (++i_ >= s_.size()) return EndOfInput();
        char e = s_[i_];
        if (e == 'u') {
          // Hex4 gives -1 both for a text that ends too soon and for a bad digit; the scan tells
          // which, to report end of input or the bad character.
          if (Hex4(s_, i_ + 1) < 0) {
            for (size_t k = i_ + 1; k < i_ + 5; ++k) {
              if (k >= s_.size()) return EndOfInput();
              if (HexValue(s_[k]) < 0) return Invalid(s_[k], "in \\u hexadecimal character escape");
            }
          }
          i_ += 4;
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
          return Invalid(e, "in string escape code");
        }
      }
      ++i_;
    }
    ++i_;  // the closing quote
    Finish(index);
    // For a string without a backslash, Find compares the key's raw bytes and Unquote never meets
    // an escape.
    doc_.nodes_[index].escaped = escaped;
    return {};
  }

  Status EndOfInput() const { return Fail("unexpected end of JSON input"); }
  Status Invalid(char c, const std::string& where) const {
    return Fail("invalid character " + CharText(c) + " " + where + " (offset " + std::to_string(i_) + ")");
  }

  JSONDocument& doc_;
  std::string_view s_;
  size_t i_ = 0;
};

Result<JSONDocument> JSONDocument::Parse(std::string_view text, Rest rest) {
  // Offsets are 32 bits wide: four gigabytes of JSON are not an answer of this service.
  if (text.size() >= UINT32_MAX) return Fail("JSON text too long");
  JSONDocument doc;
  doc.text_ = text;
  Parser p(doc, text);
  ARV_CHECK(p.Value());
  ARV_CHECK(p.Rest(rest));
  return doc;
}

const char* JSONValue::TypeName() const {
  switch (kind()) {
    case JSONKind::kNull: return "null";
    case JSONKind::kBool: return "boolean";
    case JSONKind::kNumber: return "number";
    case JSONKind::kString: return "string";
    case JSONKind::kArray: return "array";
    case JSONKind::kObject: return "object";
  }
  return "value";
}

std::string_view JSONValue::Raw() const {
  const Node& n = node();
  return doc_->text_.substr(n.begin, n.end - n.begin);
}

bool JSONValue::Bool() const { return IsBool() && Raw()[0] == 't'; }

std::string JSONValue::String() const {
  if (!IsString()) return {};
  std::string_view raw = Raw();
  return Unquote(raw.substr(1, raw.size() - 2), node().escaped);
}

std::optional<int64_t> JSONValue::Int64() const {
  if (!IsNumber()) return std::nullopt;
  std::string_view raw = Raw();
  int64_t v = 0;
  // from_chars must consume the whole span. It stops at '.', 'e' or 'E', so "1.0" and "1e2" give
  // nullopt, and a value beyond the int64 range sets an error code.
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return v;
}

std::optional<JSONValue> JSONValue::Find(std::string_view key) const {
  // Every member is scanned and each match overwrites found, so the last duplicate wins; a value
  // that is not an object has no members and gives nullopt.
  std::optional<JSONValue> found;
  for (const Member& m : Members()) {
    std::string_view raw = m.key.Raw();
    raw = raw.substr(1, raw.size() - 2);
    // An unescaped ASCII key decodes to itself, so its raw bytes are compared without allocating;
    // any other key is decoded first, with bad bytes turning into U+FFFD.
    bool plain = !m.key.node().escaped;
    for (size_t i = 0; plain && i < raw.size(); ++i) plain = static_cast<unsigned char>(raw[i]) < 0x80;
    if (plain ? raw == key : m.key.String() == key) found = m.value;
  }
  return found;
}

}  // namespace base
