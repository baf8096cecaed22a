// The data model's tables, filled once before any test of the binary runs.
#include <gtest/gtest.h>

#include "lib/dov/init.h"

namespace {

struct DataModel final : ::testing::Environment {
  void SetUp() override { ASSERT_TRUE(dov::Init()); }
};

const auto* const kDataModel = ::testing::AddGlobalTestEnvironment(new DataModel);

}  // namespace
