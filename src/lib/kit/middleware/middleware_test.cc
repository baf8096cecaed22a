#include "lib/kit/middleware/middleware.h"

#include <gtest/gtest.h>

namespace middleware {
namespace {

TEST(Middleware, HoldsKitsTableItselfNotACopy) {
  ASSERT_TRUE(kit::Init());
  ASSERT_TRUE(Init());
  EXPECT_EQ(&encoders(), &kit::DefaultEncoders());
  // So an encoder added to kit's table is one that negotiation sees.
  kit::DefaultEncoders()["application/x-test"] = kit::JSONIndentEncoder();
  EXPECT_EQ(encoders().count("application/x-test"), 1u);
  kit::DefaultEncoders().erase("application/x-test");
}

}  // namespace
}  // namespace middleware
