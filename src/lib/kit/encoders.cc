#include "lib/kit/encoders.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "base/json.h"
#include "base/utf8.h"
#include "lib/jsonschema/member_index.h"
#include "lib/kit/value.h"

namespace kit {
namespace {

// The shortest digits that read back as f (finite), in decimal notation for decimal exponents
// from -4 up to below `exp_from` and otherwise as d.ddde+XX (two exponent digits at least); with
// `point` a whole number in decimal notation ends in ".0".
std::string Shortest(float f, int exp_from, bool point) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  size_t e = sci.find('e');
  int exp = 0;
  std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), exp);
  if (sci[e + 1] == '-') exp = -exp;
  if (exp < -4 || exp >= exp_from) return std::string(sci);
  std::string out;
  std::string_view mantissa = sci.substr(0, e);
  if (mantissa[0] == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits(1, mantissa[0]);
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));
  auto whole = static_cast<size_t>(exp + 1);  // digits before the point, when exp >= 0
  if (exp < 0) {
    out.append("0.").append(static_cast<size_t>(-exp - 1), '0').append(digits);
  } else if (digits.size() > whole) {
    out.append(digits, 0, whole).append(".").append(digits, whole);
  } else {
    out.append(digits).append(whole - digits.size(), '0');
    if (point) out.append(".0");
  }
  return out;
}

// The indented JSON text of a value, as the walk gives it. Strings are made valid UTF-8
// (base::ToValidUTF8) and then written by the program's one JSON string rule,
// base::AppendJSONString, which the log's JSON follows too. An object's members are written as
// they come; a key given again, or one that equals an earlier key once both are valid UTF-8, is
// found through the text of the keys written, and such an object is rewritten at its end: each
// key once, at its first place, with the last value given for it.
class JSONText final : public internal::JSONSink {
 public:
  void Null() override { Scalar("null", false); }
  void Bool(bool b) override { Scalar(b ? "true" : "false", true); }
  void Int(int64_t n) override { Integer(n); }
  void Uint(uint64_t n) override { Integer(n); }
  // The JSON library's form of a double ("0.1", "1.0", "1e+16"; null for NaN and infinities).
  void Double(double d) override { Scalar(nlohmann::json(d).dump(), true); }
  // The shortest digits of the float itself, laid out as a double is.
  void Float(float f) override { Scalar(std::isfinite(f) ? Shortest(f, 15, true) : "null", true); }
  void String(std::string_view s) override {
    BeginValue();
    base::AppendJSONString(out_, base::ToValidUTF8(s));
  }
  bool Parsed(std::string_view text) override;
  bool BeginArray() override { return Begin(false); }
  void EndArray() override { End(); }
  bool BeginObject() override { return Begin(true); }
  void Key(std::string_view key, bool scalarAsText) override;
  void EndObject() override { End(); }

  // Whether a Begin was refused, the value nested deeper than base::kJSONMaxDepth.
  bool TooDeep() const { return too_deep_; }
  const std::string& Text() const { return out_; }

 private:
  static constexpr size_t kIndent = 2;

  struct Member {
    size_t sep;  // where the text before its key begins (the comma or the line break)
    size_t key;  // its key's text, quotes included
    size_t key_len;
    size_t last;  // the member that gave the key's last value: itself until another does
    bool repeat;  // its key came before; the first member with it keeps the place
  };
  struct Open {
    bool object;
    size_t count = 0;  // elements or members written
    size_t first = 0;  // its first member in members_
    bool repeats = false;
    jsonschema::MemberIndex index;  // of its members' keys, the repeats left out
  };

  void Indent(size_t depth) { out_.append(kIndent * depth, ' '); }

  // Starts a value: an array's element after its separator (a member's was written with its
  // key). True when the value is a member whose key writes a scalar as text.
  bool BeginValue() {
    if (!open_.empty() && !open_.back().object) {
      out_.append(open_.back().count++ > 0 ? ",\n" : "\n");
      Indent(open_.size());
    }
    return std::exchange(as_text_, false);
  }

  void Scalar(std::string_view text, bool numberOrBool) {
    bool quote = BeginValue() && numberOrBool;
    if (quote) out_.push_back('"');
    out_.append(text);
    if (quote) out_.push_back('"');
  }

  template <typename N>
  void Integer(N n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    Scalar(std::string_view(buf, res.ptr - buf), true);
  }

  // A number of JSON text as the JSON library reads it: an integer that fits in 64 bits as one,
  // anything else as a double.
  void Number(std::string_view raw) {
    const char* end = raw.data() + raw.size();
    if (raw.find_first_of(".eE") == std::string_view::npos) {
      int64_t i = 0;
      if (auto res = std::from_chars(raw.data(), end, i); res.ec == std::errc() && res.ptr == end) return Int(i);
      uint64_t u = 0;
      if (auto res = std::from_chars(raw.data(), end, u); res.ec == std::errc() && res.ptr == end) return Uint(u);
    }
    Double(std::strtod(std::string(raw).c_str(), nullptr));
  }

  bool Begin(bool object) {
    if (open_.size() >= base::kJSONMaxDepth) {
      too_deep_ = true;
      return false;
    }
    BeginValue();
    out_.push_back(object ? '{' : '[');
    open_.push_back({object, 0, members_.size()});
    return true;
  }

  void End() {
    Open& o = open_.back();
    if (o.repeats) Rewrite(o);
    if (o.count > 0) {
      out_.push_back('\n');
      Indent(open_.size() - 1);
    }
    out_.push_back(o.object ? '}' : ']');
    members_.resize(o.first);
    open_.pop_back();
  }

  std::string_view KeyText(size_t member) const {
    return std::string_view(out_).substr(members_[member].key, members_[member].key_len);
  }

  // The member of the innermost object that first had the key of its last member, `index`,
  // unless that is the last member itself.
  std::optional<size_t> Earlier(Open& o, size_t index) {
    auto name = [&](size_t i) -> std::optional<std::string_view> {
      if (members_[o.first + i].repeat) return std::nullopt;
      return KeyText(o.first + i);
    };
    std::optional<size_t> at = o.index.Find(KeyText(index), index - o.first, name);
    if (at) *at += o.first;
    return at;
  }

  // Writes the members of the innermost object anew: each key once, at its first place, with
  // the last value given for it.
  void Rewrite(const Open& o) {
    size_t end = members_.size();
    auto text_end = [&](size_t i) { return i + 1 < end ? members_[i + 1].sep : out_.size(); };
    std::string kept;
    for (size_t i = o.first; i < end; ++i) {
      if (members_[i].repeat) continue;
      const Member& m = members_[members_[i].last];
      kept.append(kept.empty() ? "\n" : ",\n").append(kIndent * open_.size(), ' ');
      kept.append(out_, m.key, text_end(members_[i].last) - m.key);
    }
    out_.resize(members_[o.first].sep);
    out_.append(kept);
  }

  std::string out_;
  std::vector<Open> open_;       // innermost last
  std::vector<Member> members_;  // of the open objects, innermost last
  bool as_text_ = false;
  bool too_deep_ = false;
};

void JSONText::Key(std::string_view key, bool scalarAsText) {
  Open& o = open_.back();
  size_t sep = out_.size();
  out_.append(o.count++ > 0 ? ",\n" : "\n");
  Indent(open_.size());
  size_t at = out_.size();
  base::AppendJSONString(out_, base::ToValidUTF8(key));
  size_t index = members_.size();
  members_.push_back({sep, at, out_.size() - at, index, false});
  if (std::optional<size_t> first = Earlier(o, index)) {
    members_[*first].last = index;
    members_[index].repeat = true;
    o.repeats = true;
  }
  out_.append(": ");
  as_text_ = scalarAsText;
}

bool JSONText::Parsed(std::string_view text) {
  auto doc = base::JSONDocument::Parse(text);
  if (!doc) {
    Null();
    return true;
  }
  using Elements = base::JSONValue::Range<base::JSONValue>;
  using Members = base::JSONValue::Range<base::JSONValue::Member>;
  // The containers of the text still open: the rest of their elements or members.
  using Rest =
      std::variant<std::pair<Elements::Iterator, Elements::Iterator>, std::pair<Members::Iterator, Members::Iterator>>;
  std::vector<Rest> open;
  auto put = [&](base::JSONValue x) {
    switch (x.kind()) {
      case base::JSONKind::kNull: Null(); break;
      case base::JSONKind::kBool: Bool(x.Bool()); break;
      case base::JSONKind::kNumber: Number(x.Raw()); break;
      case base::JSONKind::kString: String(x.String()); break;
      case base::JSONKind::kArray: {
        if (!BeginArray()) return false;
        Elements e = x.Elements();
        open.emplace_back(std::in_place_index<0>, e.begin(), e.end());
        break;
      }
      case base::JSONKind::kObject: {
        if (!BeginObject()) return false;
        Members m = x.Members();
        open.emplace_back(std::in_place_index<1>, m.begin(), m.end());
        break;
      }
    }
    return true;
  };
  if (!put(doc->Root())) return false;
  while (!open.empty()) {
    if (auto* elements = std::get_if<0>(&open.back())) {
      if (!(elements->first != elements->second)) {
        EndArray();
        open.pop_back();
        continue;
      }
      base::JSONValue e = *elements->first;
      ++elements->first;
      if (!put(e)) return false;
    } else {
      auto& members = std::get<1>(open.back());
      if (!(members.first != members.second)) {
        EndObject();
        open.pop_back();
        continue;
      }
      base::JSONValue::Member m = *members.first;
      ++members.first;
      Key(m.key.String(), false);
      if (!put(m.value)) return false;
    }
  }
  return true;
}

// XML 1.0 holds tab, line feed, carriage return and the characters from U+0020 up, less the
// surrogates and U+FFFE and U+FFFF. Anything else becomes U+FFFD, bytes that are not UTF-8 by the
// rule the JSON encoder follows too (base::ToValidUTF8); pugixml escapes the rest.
std::string XMLChars(std::string_view s) {
  std::string valid = base::ToValidUTF8(s);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    base::Rune r = base::DecodeRune(valid, i);
    bool ok =
        r.code == '\t' || r.code == '\n' || r.code == '\r' || (r.code >= 0x20 && r.code != 0xFFFE && r.code != 0xFFFF);
    if (ok) {
      out.append(valid.substr(i, r.len));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += r.len;
  }
  return out;
}

class PugiSink final : public internal::XMLSink {
 public:
  void Open(std::string_view name) override {
    at_ = at_.append_child(pugi::node_element);
    at_.set_name(std::string(name).c_str());
  }
  void Attribute(std::string_view name, std::string_view value) override {
    at_.append_attribute(std::string(name).c_str()).set_value(XMLChars(value).c_str());
  }
  void Text(std::string_view text) override {
    if (!text.empty()) at_.append_child(pugi::node_pcdata).set_value(XMLChars(text).c_str());
  }
  void Close() override { at_ = at_.parent(); }

  std::string Bytes() const {
    // pugixml writes a carriage return in text as it is, which every XML reader takes for a line
    // feed (end-of-line handling); as a character reference it stays what it was. Attributes get
    // references from pugixml itself and names hold no control characters, so every raw carriage
    // return of the output is one of text.
    struct Buffer final : pugi::xml_writer {
      std::string bytes;
      void write(const void* data, size_t size) override {
        std::string_view piece(static_cast<const char*>(data), size);
        for (size_t cr; (cr = piece.find('\r')) != std::string_view::npos; piece.remove_prefix(cr + 1)) {
          bytes.append(piece.substr(0, cr)).append("&#13;");
        }
        bytes.append(piece);
      }
    } buffer;
    doc_.save(buffer, "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags);
    return std::move(buffer.bytes);
  }

 private:
  pugi::xml_document doc_;
  pugi::xml_node at_ = doc_;
};

base::Status EncodeJSONIndent(ResponseWriter& w, const Value& v) {
  JSONText json;
  v.JSON(json);
  if (json.TooDeep()) {
    return base::Fail("kit: JSON nested more than " + std::to_string(base::kJSONMaxDepth) + " levels deep");
  }
  return w.Write(json.Text());
}

base::Status EncodeXML(ResponseWriter& w, const Value& v) {
  PugiSink sink;
  ARV_CHECK(v.XML(sink));
  return w.Write(sink.Bytes());
}

}  // namespace

std::string internal::FloatText(float f) {
  if (!std::isfinite(f)) return base::V(static_cast<double>(f));
  return Shortest(f, 21, false);
}

std::shared_ptr<const ResponseEncoder> JSONIndentEncoder() { return std::make_shared<encoderFunc>(EncodeJSONIndent); }

std::shared_ptr<const ResponseEncoder> XMLEncoder() { return std::make_shared<encoderFunc>(EncodeXML); }

Encoders& DefaultEncoders() {
  static Encoders table;
  return table;
}

base::Status Init() {
  static const bool filled = [] {
    DefaultEncoders() = {
        {"application/json", JSONIndentEncoder()}, {"application/xml", XMLEncoder()}, {"text/xml", XMLEncoder()}};
    return true;
  }();
  (void)filled;
  return {};
}

}  // namespace kit
