#include "lib/kit/encoders.h"

#include <pugixml.hpp>

#include "base/utf8.h"
#include "lib/kit/value.h"

namespace kit {
namespace {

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
  jsonschema::JSONWriter json;
  v.JSON(json);
  return w.Write(json.Dump(2));
}

base::Status EncodeXML(ResponseWriter& w, const Value& v) {
  PugiSink sink;
  ARV_CHECK(v.XML(sink));
  return w.Write(sink.Bytes());
}

}  // namespace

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
