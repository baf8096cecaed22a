// The back end's check of passwords against known breaches: its one error value, made once at
// start-up and compared by identity. Nothing in this program checks passwords. Any thread.
#pragma once

#include "base/error.h"

namespace hibp {

// Makes the error value. Cannot fail.
base::Status Init();

const base::Error& ErrReusedPassword();  // "pwned password"

}  // namespace hibp
