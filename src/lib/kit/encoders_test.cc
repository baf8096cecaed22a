#include "lib/kit/encoders.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "base/utf8.h"
#include "lib/jsonschema/tojson.h"
#include "lib/kit/errors.h"
#include "lib/kit/recorder.h"
#include "lib/kit/value.h"
#include "loglane/log.h"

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
      "message": "not \u003cfound\u003e \u0026 gone",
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

// ---- lists of lists in XML

struct Lists {
  std::vector<std::vector<int>> ll;
  std::vector<std::vector<std::vector<int>>> lll;
  std::vector<std::optional<std::vector<int>>> ol;
  std::map<std::string, std::vector<std::vector<int>>> m;

  static constexpr auto Fields() {
    using jsonschema::Field;
    return jsonschema::Record("Lists", Field("ll", &Lists::ll), Field("lll", &Lists::lll), Field("ol", &Lists::ol),
                              Field("m", &Lists::m));
  }
};

std::string XMLOf(const Lists& v) {
  Recorder w;
  EXPECT_TRUE(XMLEncoder()->Encode(w, v));
  return w.writes.empty() ? "" : w.writes[0];
}

// A list read back from the element that holds it: an int from its text, a list from its <item>
// children, and nothing else in it.
template <typename T>
T ReadItems(pugi::xml_node n) {
  if constexpr (std::is_same_v<T, int>) {
    return n.text().as_int();
  } else {
    T out;
    for (pugi::xml_node c : n.children()) {
      EXPECT_STREQ(c.name(), "item");
      out.push_back(ReadItems<typename T::value_type>(c));
    }
    return out;
  }
}

// The field's elements under the root, each read back as one item of the field's list.
template <typename T>
T ReadField(const pugi::xml_document& doc, const char* name) {
  T out;
  for (pugi::xml_node c : doc.child("Lists").children(name)) out.push_back(ReadItems<typename T::value_type>(c));
  return out;
}

TEST(Encoders, XMLKeepsTheShapeOfEachInnerList) {
  struct Case {
    Lists v;
    const char* want;
  } cases[] = {
      {{.ll = {{1}, {2, 3}}}, "<ll><item>1</item></ll><ll><item>2</item><item>3</item></ll>"},
      {{.ll = {{1, 2}, {3}}}, "<ll><item>1</item><item>2</item></ll><ll><item>3</item></ll>"},
      {{.ll = {{}, {}}}, "<ll></ll><ll></ll>"},
      {{.ll = {}}, ""},
      {{.lll = {{{}}}}, "<lll><item></item></lll>"},
      {{.lll = {{{1}, {2}}, {}}}, "<lll><item><item>1</item></item><item><item>2</item></item></lll><lll></lll>"},
      {{.ol = {{{1}}, std::nullopt, {{}}}}, "<ol><item>1</item></ol><ol></ol>"},
      {{.m = {{"a", {{1}, {2, 3}}}, {"b", {{}}}}},
       R"(<m><entry key="a"><item><item>1</item></item><item><item>2</item><item>3</item></item></entry>)"
       R"(<entry key="b"><item></item></entry></m>)"},
  };
  for (const Case& c : cases) {
    std::string got = XMLOf(c.v);
    std::string inner = c.v.m.empty() ? "<m></m>" : "";
    EXPECT_EQ(got, "<Lists>" + std::string(c.want) + inner + "</Lists>");
  }

  // Random shapes read back by an XML reader as they were written.
  std::mt19937 rng(7);
  auto list = [&](auto make) {
    std::vector<decltype(make())> out(rng() % 4);
    for (auto& e : out) e = make();
    return out;
  };
  auto ints = [&] { return list([&] { return static_cast<int>(rng() % 100); }); };
  for (int n = 0; n < 300; ++n) {
    Lists v;
    v.ll = list(ints);
    v.lll = list([&] { return list(ints); });
    for (int k = rng() % 3; k > 0; --k) v.m["k" + std::to_string(k)] = list(ints);
    std::string body = XMLOf(v);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(body.data(), body.size())) << body;
    EXPECT_EQ(ReadField<decltype(v.ll)>(doc, "ll"), v.ll) << body;
    EXPECT_EQ(ReadField<decltype(v.lll)>(doc, "lll"), v.lll) << body;
    std::map<std::string, std::vector<std::vector<int>>> m;
    for (pugi::xml_node e : doc.child("Lists").child("m").children("entry"))
      m[e.attribute("key").value()] = ReadItems<std::vector<std::vector<int>>>(e);
    EXPECT_EQ(m, v.m) << body;
  }
}

// ---- JSON object names made valid UTF-8

std::string JSONOf(const Value& v) {
  Recorder w;
  EXPECT_TRUE(JSONIndentEncoder()->Encode(w, v));
  return w.writes.empty() ? "" : w.writes[0];
}

struct TwoNames {
  int A = 1, B = 2;
  static constexpr auto Fields() {
    using jsonschema::Field;
    return jsonschema::Record("TwoNames", Field("A", &TwoNames::A, "k\xfe"), Field("B", &TwoNames::B, "k\xff"));
  }
};

TEST(Encoders, JSONWritesEachNameOnceMadeValid) {
  using M = std::map<std::string, int>;
  struct Case {
    const char* name;
    std::string got, want;
  } cases[] = {
      {"two invalid bytes", JSONOf(M{{"a\xfe", 1}, {"a\xff", 2}}), "{\n  \"a\xEF\xBF\xBD\": 2\n}"},
      {"invalid and a written U+FFFD", JSONOf(M{{"a\xEF\xBF\xBD", 1}, {"a\xff", 2}}), "{\n  \"a\xEF\xBF\xBD\": 2\n}"},
      {"a maximal subpart and a byte", JSONOf(M{{"x\xe2\x82", 1}, {"x\xff", 2}, {"x\xe2\x82\xff", 3}}),
       "{\n  \"x\xEF\xBF\xBD\": 2,\n  \"x\xEF\xBF\xBD\xEF\xBF\xBD\": 3\n}"},
      {"the first place, the last value", JSONOf(M{{"a\xfe", 1}, {"a\xfe\x01", 2}, {"a\xff", 3}, {"b", 4}}),
       "{\n  \"a\xEF\xBF\xBD\": 3,\n  \"a\xEF\xBF\xBD\\u0001\": 2,\n  \"b\": 4\n}"},
      {"inside an object, members after it",
       JSONOf(std::map<std::string, M>{{"m", {{"a\xfe", 1}, {"a\xff", 2}}}, {"n", {{"b", 3}}}}),
       "{\n  \"m\": {\n    \"a\xEF\xBF\xBD\": 2\n  },\n  \"n\": {\n    \"b\": 3\n  }\n}"},
      {"record fields", JSONOf(TwoNames{}), "{\n  \"k\xEF\xBF\xBD\": 2\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  // Past the members looked for one by one: forty valid names, then forty that are one name.
  M many;
  std::string want = "{";
  for (int i = 0; i < 40; ++i) {
    char valid[8];
    std::snprintf(valid, sizeof valid, "j%02d", i);
    many[valid] = i;
    want += std::string(i > 0 ? "," : "") + "\n  \"" + valid + "\": " + std::to_string(i);
    many[std::string("k") + static_cast<char>(0x80 + i)] = 100 + i;
  }
  want += ",\n  \"k\xEF\xBF\xBD\": 139\n}";
  std::string got = JSONOf(many);
  EXPECT_EQ(got, want);
  auto doc = base::JSONDocument::Parse(got);
  ASSERT_TRUE(doc);
  size_t members = 0;
  for (const auto& m : doc->Root().Members()) members += m.key.IsString();
  EXPECT_EQ(members, 41u);
}

// ---- depth

// A record that holds the next one: a chain of n records is a value nested n deep.
struct Link {
  std::unique_ptr<Link> next;
  static constexpr auto Fields() { return jsonschema::Record("Link", jsonschema::Field("Next", &Link::next, "next")); }
};

// A record that holds a list of its own kind: a chain of them nests a list in every record.
struct Tree {
  std::vector<Tree> kids;
  static constexpr auto Fields() { return jsonschema::Record("Tree", jsonschema::Field("Kids", &Tree::kids, "kids")); }
};

// Deep values made and taken apart by loops: their own destructors would recurse once a level.
struct DeepLink {
  Link root;
  explicit DeepLink(size_t n) {
    Link* at = &root;
    for (size_t i = 1; i < n; ++i) at = (at->next = std::make_unique<Link>()).get();
  }
  ~DeepLink() {
    while (root.next) root.next = std::move(root.next->next);
  }
};

struct DeepTree {
  Tree root;
  explicit DeepTree(size_t n) {
    Tree* at = &root;
    for (size_t i = 1; i < n; ++i) at = &at->kids.emplace_back();
  }
  ~DeepTree() {
    while (!root.kids.empty()) {
      std::vector<Tree> kids = std::move(root.kids);
      root.kids = std::move(kids[0].kids);
    }
  }
};

// Runs fn on a thread of its own with a stack of 512 KiB.
void OnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 << 10), 0);
  pthread_t t;
  auto run = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// What an encoder writes, counted and kept whole.
struct Body final : ResponseWriter {
  std::string bytes;
  int writes = 0;
  void SetHeader(std::string_view, std::string_view) override {}
  base::Status Write(std::string_view b) override {
    bytes.append(b);
    ++writes;
    return {};
  }
};

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

TEST(Encoders, DeepValuesOnASmallStack) {
  constexpr size_t kDeep = 100000;
  const DeepLink link(kDeep);
  const DeepTree tree(kDeep);
  OnSmallStack([&] {
    // XML: any depth.
    Body xml;
    ASSERT_TRUE(XMLEncoder()->Encode(xml, link.root));
    EXPECT_EQ(xml.bytes, "<Link>" + Repeat("<Next>", kDeep - 1) + Repeat("</Next>", kDeep - 1) + "</Link>");
    xml.bytes.clear();
    ASSERT_TRUE(XMLEncoder()->Encode(xml, tree.root));
    EXPECT_EQ(xml.bytes, "<Tree>" + Repeat("<Kids>", kDeep - 1) + Repeat("</Kids>", kDeep - 1) + "</Tree>");

    // JSON: an error past the nesting that JSON readers take, before anything is written.
    for (const Value& v : {Value(link.root), Value(tree.root)}) {
      Body json;
      auto st = JSONIndentEncoder()->Encode(json, v);
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), "kit: JSON nested more than 10000 levels deep");
      EXPECT_EQ(json.writes, 0);
    }
  });
}

TEST(Encoders, JSONAsDeepAsItsReadersTakeOnASmallStack) {
  for (size_t depth : {base::kJSONMaxDepth, base::kJSONMaxDepth + 1}) {
    const DeepLink link(depth);
    OnSmallStack([&] {
      Body json;
      auto st = JSONIndentEncoder()->Encode(json, link.root);
      if (depth > base::kJSONMaxDepth) {
        EXPECT_FALSE(st);
        EXPECT_EQ(json.writes, 0);
        return;
      }
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_EQ(json.writes, 1);
      EXPECT_EQ(json.bytes.substr(0, 32), "{\n  \"next\": {\n    \"next\": {\n    ");
      EXPECT_EQ(json.bytes.substr(json.bytes.size() - 7), "}\n  }\n}");
      auto doc = base::JSONDocument::Parse(json.bytes);  // nested 10000 deep at most
      EXPECT_TRUE(doc) << doc.error().message();
    });
  }
}

// ---- 32-bit floats

struct Floats {
  std::vector<float> F;
  std::vector<double> D;
  static constexpr auto Fields() {
    using jsonschema::Field;
    return jsonschema::Record("Floats", Field("F", &Floats::F, "f"), Field("D", &Floats::D, "d"));
  }
};

// The significant digits of a number's text: no sign, point, exponent, or zeros at either end.
std::string Digits(std::string_view text) {
  std::string d;
  for (char c : text.substr(0, text.find_first_of("eE"))) {
    if (c >= '0' && c <= '9') d.push_back(c);
  }
  d.erase(0, std::min(d.find_first_not_of('0'), d.size()));
  while (!d.empty() && d.back() == '0') d.pop_back();
  return d.empty() ? "0" : d;
}

// Checks that `text` reads back as f and has no more digits than it needs.
void ExpectShortest(float f, const std::string& text, const char* where) {
  char* end = nullptr;
  float back = std::strtof(text.c_str(), &end);
  ASSERT_EQ(*end, '\0') << where << ": " << text;
  uint32_t want_bits, got_bits;
  std::memcpy(&want_bits, &f, 4);
  std::memcpy(&got_bits, &back, 4);
  ASSERT_EQ(got_bits, want_bits) << where << ": " << text << " does not read back";
  // The digits of the shortest text that reads back, and no fewer digits that do.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string digits = Digits(text);
  EXPECT_EQ(digits, Digits(std::string_view(buf, res.ptr - buf))) << where << ": " << text;
  for (int p = 1; p < static_cast<int>(digits.size()); ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, static_cast<double>(f));
    float shorter = std::strtof(buf, nullptr);
    ASSERT_NE(std::memcmp(&shorter, &f, 4), 0) << where << ": " << buf << " is shorter than " << text;
  }
}

TEST(Encoders, FloatsAreWrittenAsTheShortestTextThatReadsBackTheFloat) {
  Floats v;
  v.F = {0.1f,
         -0.1f,
         1.0f,
         0.0f,
         -0.0f,
         16777216.0f,
         1e-4f,
         1e-5f,
         1e15f,
         1e20f,
         1e21f,
         3.4028235e38f,
         -3.4028235e38f,
         std::numeric_limits<float>::min(),
         std::numeric_limits<float>::denorm_min(),
         std::nextafter(std::numeric_limits<float>::min(), 0.0f)};
  std::mt19937 rng(11);
  for (int n = 0; n < 60000; ++n) {
    uint32_t bits = rng();
    if (n % 3 == 0) bits &= 0x807FFFFFu;  // subnormals and zeros
    float f;
    std::memcpy(&f, &bits, 4);
    if (std::isfinite(f)) v.F.push_back(f);
  }
  std::uniform_real_distribution<double> wide(-30, 30);
  for (int n = 0; n < 20000; ++n) v.D.push_back(std::pow(10.0, wide(rng)) * (n % 2 ? 1 : -1));

  Recorder w;
  ASSERT_TRUE(JSONIndentEncoder()->Encode(w, v));
  ASSERT_TRUE(XMLEncoder()->Encode(w, v));
  auto json = base::JSONDocument::Parse(w.writes.at(0));
  ASSERT_TRUE(json);
  std::vector<std::string> json_f, json_d, xml_f, xml_d;
  for (auto e : json->Root().Find("f")->Elements()) json_f.emplace_back(e.Raw());
  for (auto e : json->Root().Find("d")->Elements()) json_d.emplace_back(e.Raw());
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(w.writes.at(1).c_str()));
  for (auto e : xml.child("Floats").children("F")) xml_f.emplace_back(e.child_value());
  for (auto e : xml.child("Floats").children("D")) xml_d.emplace_back(e.child_value());
  ASSERT_EQ(json_f.size(), v.F.size());
  ASSERT_EQ(xml_f.size(), v.F.size());
  ASSERT_EQ(json_d.size(), v.D.size());
  ASSERT_EQ(xml_d.size(), v.D.size());

  EXPECT_EQ(json_f[0], "0.1");
  EXPECT_EQ(xml_f[0], "0.1");
  size_t laid_out = 0;
  for (size_t i = 0; i < v.F.size(); ++i) {
    float f = v.F[i];
    ExpectShortest(f, json_f[i], "JSON");
    ExpectShortest(f, xml_f[i], "XML");
    // Laid out as each encoder lays out a double of the same digits: the JSON library's form
    // ("1.0", "1e+15"), where the library finds those digits for the double (it writes more
    // now and then), and base::V's ("1", "1e+21"), where V writes no more digits than the
    // double's shortest (it writes whole numbers of 2^53 and more as they are).
    double same = std::strtod(json_f[i].c_str(), nullptr);
    std::string library = nlohmann::json(same).dump();
    if (Digits(library) == Digits(json_f[i])) {
      EXPECT_EQ(json_f[i], library) << f;
      ++laid_out;
    }
    if (std::fabs(same) < 0x1p53 || std::fabs(same) >= 1e21) {
      EXPECT_EQ(xml_f[i], base::V(same)) << f;
    }
  }
  EXPECT_GT(laid_out, v.F.size() * 9 / 10);
  // Doubles as they were.
  for (size_t i = 0; i < v.D.size(); ++i) {
    EXPECT_EQ(json_d[i], nlohmann::json(v.D[i]).dump());
    EXPECT_EQ(xml_d[i], base::V(v.D[i]));
  }

  // What JSON cannot hold is null, as for a double; XML has the double's texts.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  Recorder special;
  ASSERT_TRUE(JSONIndentEncoder()->Encode(special, Floats{{nan, inf, -inf}, {}}));
  EXPECT_EQ(special.writes.at(0), "{\n  \"f\": [\n    null,\n    null,\n    null\n  ],\n  \"d\": []\n}");
  ASSERT_TRUE(XMLEncoder()->Encode(special, Floats{{nan, inf, -inf}, {}}));
  EXPECT_EQ(special.writes.at(1), "<Floats><F>NaN</F><F>+Inf</F><F>-Inf</F></Floats>");
}

// ---- texts

// The JSON string that the log's JSON format writes for a record's message.
std::string LogJSONString(const std::string& text) {
  loglane::Record r;
  r.Msg = text;
  std::string line = loglane::JsonFormat()(r);
  size_t from = line.find("\"msg\":") + 6, to = line.rfind(",\"t\":");
  return line.substr(from, to - from);
}

TEST(Encoders, JSONTextsAreWrittenAsTheLogWritesThem) {
  EXPECT_EQ(JSONOf(std::string("<>&\u2028\u2029")), R"("\u003c\u003e\u0026\u2028\u2029")");
  EXPECT_EQ(JSONOf(std::map<std::string, int>{{"<&>", 1}}), "{\n  \"\\u003c\\u0026\\u003e\": 1\n}");

  static const char* const kPieces[] = {"a",    "<",  ">",  "&",  "\u2028", "\u2029", "\b",       "\f",
                                        "\n",   "\r", "\t", "\"", "\\",     "/",      "\x01",     "\x1f",
                                        "\x7f", "é",  "€",  "😀",  "\uFFFD", "\xff",   "\xe2\x82", "\\u003c"};
  std::mt19937 rng(3);
  for (int n = 0; n < 3000; ++n) {
    std::string t;
    for (size_t len = rng() % 10; len > 0; --len) t += kPieces[rng() % std::size(kPieces)];
    // The log is given the text already valid, as the encoder makes it first.
    EXPECT_EQ(JSONOf(t), LogJSONString(base::ToValidUTF8(t))) << t;
  }
}

// A type with a JSON form of its own.
struct Own {
  std::string text;
};
std::string MarshalJSON(const Own& o) { return o.text; }

const char* const kOwnTexts[] = {
    R"("just <text>")",
    "12",
    "[]",
    "{}",
    R"({"b": [1, 2.50, -0, -0.0, 18446744073709551615, 18446744073709551616, 1e2, "x\u003cy\n"], "a": {"c": null}})",
    R"({"k": 1, "j": [{"k": 2, "k": 3}], "k": 4})",
    "not JSON",
    "[1,",
    "1e999",
};

// A record of every kind, for comparing the encoder with the JSON library's layout.
struct Sample {
  std::string Text;
  int64_t Int = 0;
  uint64_t Uint = 0;
  double Real = 0;
  bool Flag = false;
  std::optional<std::string> Maybe;
  std::vector<int> Ints;
  std::map<std::string, std::vector<std::string>> Groups;
  std::shared_ptr<const Sample> Inner;
  std::vector<Sample> Children;
  Own Raw;

  static constexpr auto Fields() {
    using jsonschema::Field;
    return jsonschema::Record("Sample", Field("Text", &Sample::Text, "text"), Field("Int", &Sample::Int, "int,string"),
                              Field("Uint", &Sample::Uint, "uint,omitempty"), Field("Real", &Sample::Real, "real"),
                              Field("Flag", &Sample::Flag, "flag,string"), Field("Maybe", &Sample::Maybe, "maybe"),
                              Field("Ints", &Sample::Ints, "ints,omitempty"), Field("Groups", &Sample::Groups),
                              Field("Inner", &Sample::Inner, "inner,omitempty"),
                              Field("Children", &Sample::Children, "children"), Field("Raw", &Sample::Raw, "raw"));
  }
};

// The JSON library's text with strings escaped by the log's rule: "<", ">", "&", U+2028 and
// U+2029 as \u escapes, and \b and \f as \u0008 and \u000c.
std::string WithTheLogsEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view rest = text.substr(i);
    if (rest[0] == '\\') {
      out += rest[1] == 'b' ? "\\u0008" : rest[1] == 'f' ? "\\u000c" : std::string(rest.substr(0, 2));
      ++i;
    } else if (rest[0] == '<' || rest[0] == '>' || rest[0] == '&') {
      out += rest[0] == '<' ? "\\u003c" : rest[0] == '>' ? "\\u003e" : "\\u0026";
    } else if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) {
      out += rest[2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += rest[0];
    }
  }
  return out;
}

// Against the JSON library's indented text of the same value (the encoder's text before it
// took the log's string rule), over generated values of every kind.
TEST(Encoders, JSONIsTheLibrarysLayoutWithTheLogsStrings) {
  static const char* const kPieces[] = {"a",  "<", ">",    "&",    "\u2028", "\u2029", "\b", "\f",     "\n",  "\"",
                                        "\\", "/", "\x01", "\x7f", "é",      "€",      "😀",  "\uFFFD", "\\b", " "};
  std::mt19937_64 rng(9);
  auto text = [&] {
    std::string t;
    for (size_t len = rng() % 6; len > 0; --len) t += kPieces[rng() % std::size(kPieces)];
    return t;
  };
  std::function<Sample(int)> sample = [&](int depth) {
    Sample s;
    s.Text = text();
    s.Int = static_cast<int64_t>(rng());
    s.Uint = rng() % 3 == 0 ? 0 : rng();
    s.Real = rng() % 4 == 0 ? 0.0 : std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 160) - 120);
    s.Flag = rng() % 2;
    if (rng() % 2) s.Maybe = text();
    for (int n = rng() % 4; n > 0; --n) s.Ints.push_back(static_cast<int>(rng()));
    for (int n = rng() % 3; n > 0; --n) s.Groups[text()].push_back(text());
    if (depth > 0 && rng() % 2) s.Inner = std::make_shared<const Sample>(sample(depth - 1));
    for (int n = depth > 0 ? rng() % 3 : 0; n > 0; --n) s.Children.push_back(sample(depth - 1));
    s.Raw.text = kOwnTexts[rng() % std::size(kOwnTexts)];
    return s;
  };
  for (int n = 0; n < 300; ++n) {
    std::map<std::string, Sample> v;
    for (int k = rng() % 3; k >= 0; --k) v[text()] = sample(3);
    jsonschema::JSONWriter library;
    jsonschema::WriteJSON(library, v);
    EXPECT_EQ(JSONOf(v), WithTheLogsEscapes(library.Dump(2)));
  }
}

}  // namespace
}  // namespace kit
