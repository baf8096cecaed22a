// For test programs of code that reads or writes data-model records: including this header fills
// the model's tables once per test process before any test runs, and drops log records (as the
// tool's logging options do unless asked). Tests start on GoogleTest's main thread.
#pragma once

#include <gtest/gtest.h>

#include "lib/dov/init.h"
#include "loglane/log.h"

namespace testsupport {

class ModelInit : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dov::Init());
    loglane::Root().SetHandler(loglane::DiscardHandler());
  }
};
inline ::testing::Environment* const kModelInit = ::testing::AddGlobalTestEnvironment(new ModelInit);

}  // namespace testsupport
