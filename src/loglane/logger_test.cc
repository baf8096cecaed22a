#include "loglane/log.h"

#include <gtest/gtest.h>

namespace loglane {
namespace {

// Collects the records a logger hands on.
struct Capture {
  std::vector<Record> records;
  HandlerPtr handler() {
    return FuncHandler([this](Record& r) -> base::Status {
      records.push_back(r);
      return {};
    });
  }
};

std::vector<std::string> Texts(const std::vector<Value>& ctx) {
  std::vector<std::string> out;
  for (const Value& v : ctx) out.push_back(v.Describe());
  return out;
}

TEST(Logger, BuildsRecordWithContextAndCallSite) {
  Capture c;
  Logger log = Root().New("b", 2);
  log.SetHandler(c.handler());
  std::optional<base::Error> none;
  log.Debug("read key file", "path", std::string("/k"), "err", none);
  ASSERT_EQ(c.records.size(), 1u);
  const Record& r = c.records[0];
  EXPECT_EQ(r.Lvl, LvlDebug);
  EXPECT_EQ(r.Msg, "read key file");
  EXPECT_EQ(Texts(r.Ctx), (std::vector<std::string>{"b", "2", "path", "/k", "err", "<nil>"}));
  EXPECT_STREQ(r.Call.Loc.file_name(), __FILE__);
  EXPECT_NE(r.Call.PC, 0u);
  EXPECT_EQ(r.KeyNames.Time, "t");
  EXPECT_EQ(r.KeyNames.Msg, "msg");
  EXPECT_EQ(r.KeyNames.Lvl, "lvl");
}

}  // namespace
}  // namespace loglane
