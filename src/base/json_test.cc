/*
 * Tests the JSON writer and reader with fixed cases and with a generated comparison. The writer
 * cases cover each escape, the eight-byte word boundaries and the replacement of bad bytes. The
 * reader tests cover lazy interpretation, decoding of strings and numbers, and navigation with
 * Find, Elements and Members. They also cover error messages with their offsets, the
 * optional-value helpers and stream mode. The last test generates texts from a seeded generator
 * and corrupts half of them. JSONDocument must then agree with nlohmann::json, except where
 * nlohmann refuses content rather than syntax.
 */
#include "base/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace base {
namespace {

TEST(JSON, AppendJSONString) {
  // The longer cases place the special byte relative to eight-byte words: '<' at offset 8 starts
  // the second word, and the newline is the last byte of the third. The last two cases end in a
  // non-ASCII character, first whole and then cut short.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"q\"\\\n\t\x01\xE2\x80\xA8\xff", R"("q\"\\\n\t\u0001\u2028\ufffd")"},
      {"a\"b\\c<d>&\n\x01", R"("a\"b\\c\u003cd\u003e\u0026\n\u0001")"},
      {"\xe2\x80\xa8 ok \xc3\xa9 bad \xff", R"("\u2028 ok )"
                                            "\xc3\xa9"
                                            R"( bad \ufffd")"},
      {"\r\x1f\x7f \xe2\x80\xa9 \xf0\x9f\x98\x80", R"("\r\u001f)"
                                                   "\x7f"
                                                   R"( \u2029 )"
                                                   "\xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays as it is
      // Each byte that is not UTF-8 is replaced on its own.
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xc0\xafx", R"("\ufffd\ufffdx")"},
      {"\xf8\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      // Longer texts, with the special character early, late and at a word boundary.
      {"plain text of some length & more", R"("plain text of some length \u0026 more")"},
      {"abcdefgh<ijklmnop", R"("abcdefgh\u003cijklmnop")"},
      {"abcdefghijklmnopqrstuvw\n", R"("abcdefghijklmnopqrstuvw\n")"},
      {"abcdefghijklmno\xc3\xa9", "\"abcdefghijklmno\xc3\xa9\""},
      {"abcdefghijklmn\xc3", R"("abcdefghijklmn\ufffd")"},
  };
  for (const Case& c : cases) {
    std::string out = "x";  // appended after what is there
    AppendJSONString(out, c.in);
    EXPECT_EQ(out, "x" + c.want) << c.in;
  }
}

using ::testing::HasSubstr;

TEST(JSONRead, ValuesAreReadOnlyWhereAsked) {
  // What a reader never looks at is checked for syntax only: none of these fails the parse.
  // Nesting counts the enclosing object: 10000 levels in all.
  std::string deep = std::string(9999, '[') + std::string(9999, ']');
  // Together with the object, deep makes exactly kJSONMaxDepth open containers; Value refuses a
  // push only when that many are already open, so this text passes while the 10001 brackets in
  // SyntaxErrors fail.
  const std::string hostile[] = {
      R"({"id":"x","n":1e999})",
      R"({"id":"x","n":-1e999,"m":123456789012345678901234567890e99999})",
      "{\"id\":\"x\",\"s\":\"\xff\xfe bytes that are not UTF-8\"}",
      R"({"id":"x","s":"\ud800 \udfff half pairs"})",
      R"({"id":"x","deep":)" + deep + "}",
  };
  for (const std::string& text : hostile) {
    auto doc = JSONDocument::Parse(text);
    ASSERT_TRUE(doc) << text.substr(0, 60) << ": " << doc.error().message();
    auto id = doc->Root().Find("id");
    ASSERT_TRUE(id) << text.substr(0, 60);
    EXPECT_EQ(id->String(), "x");
  }
  // Int64 accepts no exponent, so "n" has no integer whatever its size.
  auto doc = JSONDocument::Parse(hostile[0]);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->Root().Find("n")->Int64());  // asked for, the number does not fit
}

TEST(JSONRead, Strings) {
  struct Case {
    std::string json, want;
  } cases[] = {
      {R"("")", ""},
      {R"("plain text")", "plain text"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20ac")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      // Half a pair, or a pair in the wrong order, is U+FFFD each.
      {R"("\ud83d")", "\xef\xbf\xbd"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ude00\ud83d")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},
      // Each byte that is not UTF-8 is U+FFFD; a real U+FFFD and other characters stay.
      {"\"a\xff"
       "b\xe2\x82\"",
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xef\xbf\xbd \xc3\xa9\"", "\xef\xbf\xbd \xc3\xa9"},
      {"\"\x7f\"", "\x7f"},
  };
  for (const Case& c : cases) {
    auto doc = JSONDocument::Parse(c.json);
    ASSERT_TRUE(doc) << c.json << ": " << doc.error().message();
    EXPECT_EQ(doc->Root().String(), c.want) << c.json;
  }
}

TEST(JSONRead, NumbersAndOtherKinds) {
  // integer is what Int64 must return; only integer spellings within int64 have one.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it checks that the conversion is
  // exact.
  struct Case {
    const char* json;
    JSONKind kind;
    std::optional<int64_t> integer;
  } cases[] = {
      {"0", JSONKind::kNumber, 0},
      {"-0", JSONKind::kNumber, 0},
      {"9007199254740993", JSONKind::kNumber, 9007199254740993},
      {"9223372036854775807", JSONKind::kNumber, INT64_MAX},
      {"-9223372036854775808", JSONKind::kNumber, INT64_MIN},
      {"9223372036854775808", JSONKind::kNumber, std::nullopt},
      {"18446744073709551615", JSONKind::kNumber, std::nullopt},
      {"1.0", JSONKind::kNumber, std::nullopt},
      {"1e2", JSONKind::kNumber, std::nullopt},
      {"-1.5E-7", JSONKind::kNumber, std::nullopt},
      {"true", JSONKind::kBool, std::nullopt},
      {"null", JSONKind::kNull, std::nullopt},
      {"\"5\"", JSONKind::kString, std::nullopt},
      {" [] ", JSONKind::kArray, std::nullopt},
      {"\t{}\r\n", JSONKind::kObject, std::nullopt},
  };
  for (const Case& c : cases) {
    auto doc = JSONDocument::Parse(c.json);
    ASSERT_TRUE(doc) << c.json << ": " << doc.error().message();
    EXPECT_EQ(doc->Root().kind(), c.kind) << c.json;
    EXPECT_EQ(doc->Root().Int64(), c.integer) << c.json;
  }
  auto doc = JSONDocument::Parse(R"({"t":true,"f":false,"a":[1,[2],{}],"k":"v","k":"last","\u006b2":"esc"})");
  ASSERT_TRUE(doc);
  JSONValue root = doc->Root();
  EXPECT_TRUE(root.Find("t")->Bool());
  EXPECT_FALSE(root.Find("f")->Bool());
  EXPECT_EQ(root.Find("k")->String(), "last");  // the last of two members wins
  EXPECT_EQ(root.Find("k2")->String(), "esc");  // keys compare after decoding
  EXPECT_FALSE(root.Find("K"));
  EXPECT_FALSE(root.Find("a")->Find("x"));  // not an object: nothing to find
  std::vector<std::string> raw;
  // Elements steps over whole subtrees through next, so the nested [2] and {} each come out as one
  // element.
  for (JSONValue e : root.Find("a")->Elements()) raw.emplace_back(e.Raw());
  EXPECT_EQ(raw, (std::vector<std::string>{"1", "[2]", "{}"}));
  std::vector<std::string> keys;
  // Members yields duplicate keys as they stand; only Find collapses them.
  for (const JSONValue::Member& m : root.Members()) keys.push_back(m.key.String());
  EXPECT_EQ(keys, (std::vector<std::string>{"t", "f", "a", "k", "k", "k2"}));
  EXPECT_EQ(root.Find("a")->TypeName(), std::string("array"));
}

TEST(JSONRead, SyntaxErrors) {
  // Each expected message is matched as a substring; the offset that Invalid appends is checked
  // once, after the loop. The 10001 brackets fail on the push past kJSONMaxDepth, before the end
  // of input is reached.
  struct Case {
    std::string json, error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {R"({"a")", "unexpected end of JSON input"},
      {R"({"a":)", "unexpected end of JSON input"},
      {R"("abc)", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({a:1})", "invalid character 'a' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[1}", "invalid character '}' after array element"},
      {R"({"a":1])", "invalid character ']' after object key:value pair"},
      {"01", "invalid character '1' after top-level value"},
      {"1 2", "invalid character '2' after top-level value"},
      {"1.", "unexpected end of JSON input"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e", "unexpected end of JSON input"},
      {"1e+", "unexpected end of JSON input"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {".5", "invalid character '.' looking for beginning of value"},
      {"nul", "unexpected end of JSON input"},
      {"nulL", "invalid character 'L' in literal null"},
      {"\"a\tb\"", "invalid character '\\x09' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12G4\"", "invalid character 'G' in \\u hexadecimal character escape"},
      {"\"\\u12", "unexpected end of JSON input"},
      {"\f1", "invalid character '\\x0c' looking for beginning of value"},
      {std::string(10001, '['), "exceeded max depth"},
  };
  for (const Case& c : cases) {
    auto doc = JSONDocument::Parse(c.json);
    ASSERT_FALSE(doc) << c.json.substr(0, 60);
    EXPECT_THAT(doc.error().message(), HasSubstr(c.error)) << c.json.substr(0, 60);
  }
  // Offset 5 is the 'x': bytes 0 to 4 are '[', '1', ',', the newline and the space.
  EXPECT_THAT(JSONDocument::Parse("[1,\n x]").error().message(), HasSubstr("(offset 5)"));
}

TEST(JSONRead, OptionalValues) {
  auto doc =
      JSONDocument::Parse(R"({"s":"text","b":true,"n":-3,"big":300,"frac":1.5,"null":null,"obj":{},"s":"last"})");
  ASSERT_TRUE(doc);
  JSONValue root = doc->Root();
  // wrong turns the offending value into the caller's error, so each message below names the kind
  // that was found.
  auto wrong = [](JSONValue v) { return Error(std::string("got ") + v.TypeName()); };

  // Null and missing keys leave the target; the last of repeated keys is read.
  std::string s = "keep";
  EXPECT_TRUE(ReadOptionalMember(root, "null", &s, wrong));
  EXPECT_TRUE(ReadOptionalMember(root, "missing", &s, wrong));
  EXPECT_EQ(s, "keep");
  EXPECT_TRUE(ReadOptionalMember(root, "s", &s, wrong));
  EXPECT_EQ(s, "last");

  bool b = false;
  EXPECT_TRUE(ReadOptionalMember(root, "b", &b, wrong));
  EXPECT_TRUE(b);
  int64_t n = 0;
  EXPECT_TRUE(ReadOptionalMember(root, "n", &n, wrong));
  EXPECT_EQ(n, -3);

  // Another kind, or an integer the type cannot hold, fails with the caller's error and leaves
  // the target.
  struct Bad {
    const char* key;
    const char* message;
  } bad[] = {{"b", "got boolean"}, {"n", "got number"}, {"obj", "got object"}};
  for (const auto& c : bad) {
    std::string t = "keep";
    auto st = ReadOptionalMember(root, c.key, &t, wrong);
    ASSERT_FALSE(st) << c.key;
    EXPECT_EQ(st.error().message(), c.message);
    EXPECT_EQ(t, "keep");
  }
  // 300 does not fit uint8_t and -3 does not fit uint32_t, so std::in_range refuses both; 1.5 has
  // no Int64, and a string is not a bool.
  uint8_t small = 7;
  EXPECT_FALSE(ReadOptional(*root.Find("big"), &small));
  uint32_t unsigned_n = 7;
  EXPECT_FALSE(ReadOptional(*root.Find("n"), &unsigned_n));
  EXPECT_FALSE(ReadOptional(*root.Find("frac"), &n));
  EXPECT_FALSE(ReadOptional(*root.Find("s"), &b));
  // Each failed read left its target holding its old value.
  EXPECT_EQ(small, 7);
  EXPECT_EQ(unsigned_n, 7u);
  EXPECT_EQ(n, -3);
}

TEST(JSONRead, TheFirstValueOfAStream) {
  // With kIgnored the parse stops after the first value and never looks at the trailing words;
  // without it they are an error, and a value cut short fails in either mode.
  auto doc = JSONDocument::Parse(R"({"a":1} and then anything)", JSONDocument::Rest::kIgnored);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Root().Find("a")->Int64(), 1);
  EXPECT_FALSE(JSONDocument::Parse(R"({"a":1} x)"));
  EXPECT_FALSE(JSONDocument::Parse(R"({"a":)", JSONDocument::Rest::kIgnored));
}

// ---- against nlohmann's parser, over generated texts

using Rng = std::mt19937_64;

std::string RandomJSONString(Rng& rng) {
  static const char* const kPieces[] = {
      "a",       "Z",   " ",       "key",     "\\\"",           "\\\\",     "\\/",          "\\n",
      "\\t",     "\\b", "\\u00e9", "\\u20AC", "\\ud83d\\ude00", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
      "\\u0000", "0",   "<"};
  std::string s = "\"";
  for (size_t n = rng() % 6; n > 0; --n) s += kPieces[rng() % std::size(kPieces)];
  return s + "\"";
}

// Builds number syntax: an optional minus, then 0 or an integer below 1000000007, then an optional
// fraction and exponent. One time in eight the whole number becomes a random signed 64-bit
// integer, which reaches the ends of Int64's range.
std::string RandomNumber(Rng& rng) {
  std::string s = rng() % 4 == 0 ? "-" : "";
  s += rng() % 3 == 0 ? "0" : std::to_string(rng() % 1000000007);
  if (rng() % 3 == 0) s += "." + std::to_string(rng() % 1000);
  if (rng() % 4 == 0) s += std::string(rng() % 2 ? "e" : "E") + (rng() % 2 ? "-" : "+") + std::to_string(rng() % 40);
  if (rng() % 8 == 0) s = std::to_string(static_cast<int64_t>(rng()));
  return s;
}

// Three of the seven choices are empty, so tokens are often adjacent; only JSON white-space
// characters appear.
std::string RandomSpace(Rng& rng) {
  static const char* const kSpaces[] = {"", "", "", " ", "\n", "\t ", "\r\n"};
  return kSpaces[rng() % std::size(kSpaces)];
}

// At depth zero only the five scalar cases are drawn, so nesting stops after depth containers.
// Otherwise numbers take two of the eight cases, objects two and arrays one.
std::string RandomJSON(Rng& rng, int depth) {
  switch (rng() % (depth > 0 ? 8 : 5)) {
    case 0: return RandomNumber(rng);
    case 1: return RandomJSONString(rng);
    case 2: return rng() % 2 ? "true" : "false";
    case 3: return "null";
    case 4: return RandomNumber(rng);
    case 5:
    case 6: {
      std::string s = "{" + RandomSpace(rng);
      // Zero to four members, each after the first preceded by a comma and optional space.
      for (size_t n = rng() % 5, i = 0; i < n; ++i) {
        if (i) s += "," + RandomSpace(rng);
        // Few distinct keys, so that some objects repeat one.
        s += rng() % 2 ? "\"k" + std::to_string(rng() % 4) + "\"" : RandomJSONString(rng);
        s += RandomSpace(rng) + ":" + RandomSpace(rng) + RandomJSON(rng, depth - 1) + RandomSpace(rng);
      }
      return s + "}";
    }
    default: {
      std::string s = "[" + RandomSpace(rng);
      for (size_t n = rng() % 5, i = 0; i < n; ++i) {
        if (i) s += "," + RandomSpace(rng);
        s += RandomJSON(rng, depth - 1) + RandomSpace(rng);
      }
      return s + "]";
    }
  }
}

// The same value as nlohmann holds it, built from what the handles give.
nlohmann::json ToNlohmann(JSONValue v) {
  // A number that fits int64 is compared as an integer. Any other number's raw text is parsed by
  // nlohmann itself, so it matches what nlohmann made of it in the whole text.
  switch (v.kind()) {
    case JSONKind::kNull: return nullptr;
    case JSONKind::kBool: return v.Bool();
    case JSONKind::kString: return v.String();
    case JSONKind::kNumber:
      if (auto i = v.Int64()) return *i;
      return nlohmann::json::parse(v.Raw());
    case JSONKind::kArray: {
      nlohmann::json a = nlohmann::json::array();
      for (JSONValue e : v.Elements()) a.push_back(ToNlohmann(e));
      return a;
    }
    case JSONKind::kObject: {
      nlohmann::json o = nlohmann::json::object();
      // Assigning by key keeps the last of duplicate members; the loop after it then checks that
      // Find picks that same value for each key.
      for (const JSONValue::Member& m : v.Members()) o[m.key.String()] = ToNlohmann(m.value);
      for (const auto& [k, x] : o.items()) EXPECT_EQ(ToNlohmann(*v.Find(k)), x) << k;
      return o;
    }
  }
  // Reached only for a kind outside the enum.
  return {};
}

TEST(JSONRead, AgreesWithNlohmannOnGeneratedTexts) {
  // The fixed seed makes every run generate the same texts, so a failure can be reproduced.
  Rng rng(20240611);
  static const char kAlphabet[] = "{}[]:,\"\\ 0123456789-+.eEtrufalsn\tux";
  int accepted = 0, refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = RandomSpace(rng) + RandomJSON(rng, 4) + RandomSpace(rng);
    // Half of the texts get a few bytes replaced, inserted or removed.
    if (round % 2) {
      for (size_t n = 1 + rng() % 3; n > 0 && !text.empty(); --n) {
        size_t at = rng() % text.size();
        // sizeof kAlphabet - 1 leaves out the terminating NUL.
        char c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        switch (rng() % 3) {
          case 0: text[at] = c; break;
          case 1: text.insert(text.begin() + static_cast<ptrdiff_t>(at), c); break;
          default: text.erase(at, 1);
        }
      }
    }
    auto ours = JSONDocument::Parse(text);
    nlohmann::json theirs;
    std::string why;
    try {
      theirs = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      why = e.what();
    }
    if (!why.empty()) {
      // nlohmann also interprets while it parses: a number out of range or half a surrogate pair
      // fails there, as do bytes that are not UTF-8 (a cut character), while the syntax is sound.
      if (why.find("number overflow") != std::string::npos || why.find("surrogate") != std::string::npos ||
          why.find("ill-formed UTF-8") != std::string::npos) {
        continue;
      }
      // Any other refusal by nlohmann is a syntax error, which JSONDocument must report as well.
      EXPECT_FALSE(ours) << text << " refused by nlohmann: " << why;
      ++refused;
      continue;
    }
    // A text that nlohmann accepts must parse here too and give an equal value tree, compared
    // through ToNlohmann.
    ASSERT_TRUE(ours) << text << ": " << ours.error().message();
    EXPECT_EQ(ToNlohmann(ours->Root()), theirs) << text;
    ++accepted;
  }
  // The thresholds make sure both branches ran in a good share of the 4000 rounds.
  EXPECT_GT(accepted, 1500);
  EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace base
