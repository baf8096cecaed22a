// The `check` module of the first version of the self-update library, which the service's back
// end still carries. It sits here with the other back-end definitions rather than in src/sdk:
// the update client there (sdk::NotAvailableErr) is a separate library and does not use it. Its
// one error value is made once at start-up and compared by identity. Any thread.
#pragma once

#include "base/error.h"

namespace check {

// Makes the error value. Cannot fail.
base::Status Init();

const base::Error& NoUpdateAvailable();  // "No update available"

}  // namespace check
