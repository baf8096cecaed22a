// kit's response encoders through a real HTTP exchange: the double's response writer sends what
// each encoder writes, and the bytes that arrive read back as the record that was encoded.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "lib/kit/encoders.h"
#include "lib/kit/errors.h"
#include "lib/kit/value.h"
#include "net/http.h"
#include "tests/service/response_writer.h"
#include "tests/service/routes.h"

namespace {

const kit::ErrorResponse kRecord{
    {{"release <1.0> & \"beta\" not found", {{"id", "rel_1"}, {"app", "app_x"}}}, {"second", {}}}};

// What an encoder writes into memory, for comparison with what crossed the connection.
struct Memory final : kit::ResponseWriter {
  std::string body;
  void SetHeader(std::string_view, std::string_view) override {}
  base::Status Write(std::string_view bytes) override {
    body.append(bytes);
    return {};
  }
};

// The error record as a generic XML reader sees it.
kit::ErrorResponse FromXML(const std::string& body) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(body.data(), body.size())) << body;
  kit::ErrorResponse r;
  for (pugi::xml_node e : doc.child("ErrorResponse").children("Errors")) {
    kit::Error entry{e.child_value("Message"), {}};
    for (pugi::xml_node kv : e.child("Info").children("entry"))
      entry.Info[kv.attribute("key").value()] = kv.child_value();
    r.Errors.push_back(std::move(entry));
  }
  return r;
}

TEST(Encoders, EachMediaTypeCrossesARealExchange) {
  ASSERT_TRUE(net::Init());
  ASSERT_TRUE(kit::Init());
  servicedouble::Server srv;
  // Content negotiation the simple way: the encoder of the media type the request accepts.
  srv.Route("GET", "/error", [](const servicedouble::Call& c, httplib::Response& res) {
    std::string media = c.req.get_header_value("Accept");
    servicedouble::ResponseWriter w(res);
    w.SetHeader("Content-Type", "text/plain");
    w.SetHeader("content-type", media);  // replaces, whatever the case
    res.status = 404;
    ASSERT_TRUE(kit::DefaultEncoders().at(media)->Encode(w, kRecord));
  });
  ASSERT_TRUE(srv.Start());

  for (std::string media : {"application/json", "application/xml", "text/xml"}) {
    net::Request req{.url = srv.BaseURL() + "/error"};
    req.headers.Set("Accept", media);
    auto resp = net::Client().Do(req);
    ASSERT_TRUE(resp) << media;
    EXPECT_EQ(resp->status_code, 404) << media;
    EXPECT_EQ(resp->headers.Get("Content-Type"), media);
    Memory direct;
    ASSERT_TRUE(kit::DefaultEncoders().at(media)->Encode(direct, kRecord));
    EXPECT_EQ(resp->body, direct.body) << media;

    if (media == "application/json") {
      auto back = kit::UnmarshalErrorResponse(resp->body);
      ASSERT_TRUE(back) << resp->body;
      EXPECT_EQ(back->Errors, kRecord.Errors);
      EXPECT_NE(resp->body.find("\n  \"errors\": [\n    {\n"), std::string::npos) << resp->body;
      // HTML-safe, as the log writes its strings.
      EXPECT_NE(resp->body.find(R"("release \u003c1.0\u003e \u0026 \"beta\" not found")"), std::string::npos)
          << resp->body;
    } else {
      EXPECT_EQ(FromXML(resp->body).Errors, kRecord.Errors) << resp->body;
    }
  }
}

}  // namespace
