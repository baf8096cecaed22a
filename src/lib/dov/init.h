// Start-up of the data model. main calls Init before anything else uses the module.
#pragma once

#include "base/error.h"

namespace dov {

// Runs once, on one thread, in three phases over the schema files in their start-up order:
// (1) the enumeration tables and the decoding error values, (2) the registration of each file's
// enumerations, records, map entry and compressed schema, (3) the aliases of Arch and
// ArchiveFormat. A refused registration returns its error; the caller stops the program with it.
// Later calls return the first call's result without doing anything.
base::Status Init();

}  // namespace dov
