/*
 * Builds the module's one error on first use; Init forces that early.
 */
#include "lib/check/check.h"

namespace check {

const base::Error& NoUpdateAvailable() {
  static const base::Error e("No update available");
  return e;
}

base::Status Init() {
  NoUpdateAvailable();
  return {};
}

}  // namespace check
