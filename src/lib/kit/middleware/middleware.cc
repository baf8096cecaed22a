/*
 * Init stores a pointer to kit's encoder table; encoders() dereferences it, so call Init first.
 */
#include "lib/kit/middleware/middleware.h"

namespace middleware {
namespace {

const kit::Encoders* held = nullptr;

}  // namespace

base::Status Init() {
  held = &kit::DefaultEncoders();
  return {};
}

const kit::Encoders& encoders() { return *held; }

}  // namespace middleware
