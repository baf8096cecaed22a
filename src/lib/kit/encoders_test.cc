#include "lib/kit/encoders.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/kit/errors.h"
#include "lib/kit/value.h"

namespace kit {
namespace {

// Keeps what an encoder writes; fails the write when told to.
struct Recorder final : ResponseWriter {
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> writes;
  std::optional<base::Error> fail;

  void SetHeader(std::string_view name, std::string_view value) override { headers.emplace_back(name, value); }
  base::Status Write(std::string_view bytes) override {
    if (fail) return base::Fail(*fail);
    writes.emplace_back(bytes);
    return {};
  }
};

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
  EXPECT_FALSE(XMLEncoder()->Encode(w, std::vector<int>{1, 2}));
  EXPECT_EQ(w.writes.size(), 1u);  // nothing written for the refused value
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

}  // namespace
}  // namespace kit
