// The back end's content negotiation. At start-up it takes hold of kit's DefaultEncoders table
// itself, not a copy, so an encoder added there is seen here; nothing in this program negotiates.
// Init runs once, after kit::Init; encoders() may then be read from any thread.
#pragma once

#include "base/error.h"
#include "lib/kit/encoders.h"

namespace middleware {

// Takes hold of kit::DefaultEncoders(). Cannot fail.
base::Status Init();

// The table held by Init: the very object kit::DefaultEncoders() returns.
const kit::Encoders& encoders();

}  // namespace middleware
