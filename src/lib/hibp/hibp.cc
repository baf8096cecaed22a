/*
 * Init forces the function-local static error into being at start-up.
 */
#include "lib/hibp/hibp.h"

namespace hibp {

const base::Error& ErrReusedPassword() {
  static const base::Error e("pwned password");
  return e;
}

base::Status Init() {
  ErrReusedPassword();
  return {};
}

}  // namespace hibp
