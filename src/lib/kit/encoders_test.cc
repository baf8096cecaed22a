#include "lib/kit/encoders.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "lib/kit/errors.h"
#include "lib/kit/recorder.h"
#include "lib/kit/value.h"

namespace kit {
namespace {

const ErrorResponse kRecord{{{"not <found> & gone", {{"b", "2"}, {"a", "1"}}}, {"second", {}}}};

TEST(Encoders, WriteAnErrorRecordInOneWrite) {
  ASSERT_TRUE(Init());
  struct Case {
    const char* media;
    const char* want;
  } cases[] = {
      {"application/json", R"({
  "errors": [
    {
      "message": "not <found> & gone",
      "metadata": {
        "a": "1",
        "b": "2"
      }
    },
    {
      "message": "second"
    }
  ]
})"},
      {"application/xml",
       R"(<ErrorResponse><Errors><Message>not &lt;found&gt; &amp; gone</Message><Info><entry key="a">1</entry>)"
       R"(<entry key="b">2</entry></Info></Errors><Errors><Message>second</Message><Info></Info></Errors></ErrorResponse>)"},
  };
  for (const auto& c : cases) {
    Recorder w;
    ASSERT_TRUE(DefaultEncoders().at(c.media)->Encode(w, kRecord)) << c.media;
    ASSERT_EQ(w.writes.size(), 1u) << c.media;
    EXPECT_EQ(w.writes[0], c.want) << c.media;
    EXPECT_TRUE(w.headers.empty()) << c.media;
  }
}

TEST(Encoders, TableHoldsThreeMediaTypesAndBothXMLTypesEncodeAlike) {
  ASSERT_TRUE(Init());
  ASSERT_EQ(DefaultEncoders().size(), 3u);
  Recorder a, b;
  ASSERT_TRUE(DefaultEncoders().at("application/xml")->Encode(a, kRecord));
  ASSERT_TRUE(DefaultEncoders().at("text/xml")->Encode(b, kRecord));
  EXPECT_EQ(a.writes, b.writes);
  const ResponseEncoder* json = DefaultEncoders().at("application/json").get();
  ASSERT_TRUE(Init());  // a second call changes nothing
  EXPECT_EQ(DefaultEncoders().at("application/json").get(), json);
}

TEST(Encoders, ReturnTheWriteError) {
  base::Error broken("broken pipe");
  for (const auto& enc : {JSONIndentEncoder(), XMLEncoder()}) {
    Recorder w;
    w.fail = broken;
    auto st = enc->Encode(w, kRecord);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(broken));
  }
}

TEST(Encoders, JSONTakesAnyValueXMLOnlyARecord) {
  Recorder w;
  ASSERT_TRUE(JSONIndentEncoder()->Encode(w, std::vector<int>{1, 2}));
  EXPECT_EQ(w.writes.at(0), "[\n  1,\n  2\n]");
  ASSERT_TRUE(JSONIndentEncoder()->Encode(w, std::vector<bool>{true, false}));
  EXPECT_EQ(w.writes.at(1), "[\n  true,\n  false\n]");
  EXPECT_FALSE(XMLEncoder()->Encode(w, std::vector<int>{1, 2}));
  EXPECT_EQ(w.writes.size(), 2u);  // nothing written for the refused value
}

TEST(Encoders, XMLReplacesWhatXMLCannotHold) {
  ErrorResponse r{{{std::string("a\x01"
                                "b\xff"
                                "c\t\xEF\xBF\xBE"
                                "d\0e",
                                12),
                    {{"k\"<", "v\x02"}}}}};
  Recorder w;
  ASSERT_TRUE(XMLEncoder()->Encode(w, r));
  EXPECT_EQ(w.writes.at(0),
            "<ErrorResponse><Errors><Message>a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\t\xEF\xBF\xBD"
            "d\xEF\xBF\xBD"
            "e</Message>"
            "<Info><entry key=\"k&quot;&lt;\">v\xEF\xBF\xBD</entry></Info></Errors></ErrorResponse>");
}

// Valid UTF-8 as XML can hold it: the characters XML 1.0 has no place for become U+FFFD.
std::string XMLCharsOf(const std::string& valid) {
  std::string out;
  for (size_t i = 0; i < valid.size();) {
    base::Rune r = base::DecodeRune(valid, i);
    bool ok =
        r.code == '\t' || r.code == '\n' || r.code == '\r' || (r.code >= 0x20 && r.code != 0xFFFE && r.code != 0xFFFF);
    out.append(ok ? valid.substr(i, r.len) : "\xEF\xBF\xBD");
    i += r.len;
  }
  return out;
}

// Every text, as an XML reader reads back the XML encoder's output, is what the JSON encoder
// wrote of it (bytes that are not UTF-8 replaced by the same rule), less what XML cannot hold:
// carriage returns included, in text and in attributes.
TEST(Encoders, XMLReadsBackAsTheJSONEncoderWroteIt) {
  static const char* const kPieces[] = {"a",
                                        " ",
                                        "\r",
                                        "\n",
                                        "\r\n",
                                        "\t",
                                        "\x01",
                                        "\x7f",
                                        "<",
                                        "&",
                                        ">",
                                        "\"",
                                        "'",
                                        "]]>",
                                        "&#13;",
                                        "\xC3\xA9",
                                        "\xE2\x82\xAC",
                                        "\xF0\x9F\x98\x80",
                                        "\xff",
                                        "\xC3",
                                        "\xE2\x82",
                                        "\xF0\x9F\x98",
                                        "\xed\xa0\x80",
                                        "\xEF\xBF\xBE",
                                        "\xc0\x80",
                                        "\xf4\x90\x80\x80"};
  std::vector<std::string> texts = {"D\t\n\rE", "\r", "a\r\nb",
                                    "a\xff"
                                    "b\xc3"
                                    "c",
                                    "x\xE2\x82"};
  std::mt19937 rng(5);
  for (int n = 0; n < 2000; ++n) {
    std::string t;
    for (size_t len = rng() % 8; len > 0; --len) t += kPieces[rng() % std::size(kPieces)];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    const ErrorResponse r{{{t, {{"k" + t, t}}}}};
    Recorder json, xml;
    ASSERT_TRUE(JSONIndentEncoder()->Encode(json, r));
    ASSERT_TRUE(XMLEncoder()->Encode(xml, r));
    auto fromJSON = UnmarshalErrorResponse(json.writes.at(0));
    ASSERT_TRUE(fromJSON) << json.writes[0];
    const Error& want = fromJSON->Errors.at(0);
    ASSERT_EQ(want.Info.size(), 1u);

    pugi::xml_document doc;
    const std::string& body = xml.writes.at(0);
    // The reader's defaults (end-of-line handling among them), keeping text of blanks alone.
    ASSERT_TRUE(doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_ws_pcdata)) << body;
    pugi::xml_node e = doc.child("ErrorResponse").child("Errors");
    pugi::xml_node entry = e.child("Info").child("entry");
    EXPECT_EQ(e.child_value("Message"), XMLCharsOf(want.Message)) << body;
    EXPECT_EQ(entry.attribute("key").value(), XMLCharsOf(want.Info.begin()->first)) << body;
    EXPECT_EQ(entry.child_value(), XMLCharsOf(want.Info.begin()->second)) << body;
  }
}

TEST(Encoders, XMLWritesACarriageReturnAsAReference) {
  Recorder w;
  ASSERT_TRUE(XMLEncoder()->Encode(w, ErrorResponse{{{"D\t\n\rE", {{"\r", "\r\n"}}}}}));
  EXPECT_EQ(w.writes.at(0),
            "<ErrorResponse><Errors><Message>D\t\n&#13;E</Message>"
            "<Info><entry key=\"&#13;\">&#13;\n</entry></Info></Errors></ErrorResponse>");
}

}  // namespace
}  // namespace kit
