// Reading PEM text: the one reader of the signing key and of the update library's public key.
// Any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The bytes of the first PEM block in `text`, whatever its type label; text before the block is
// skipped and its headers are not interpreted. Where there is no such block the error is
// ErrNoPEMBlock(). The reader's own copy is wiped; a caller holding a private key wipes the result.
Result<std::string> DecodePEM(std::string_view text);
const Error& ErrNoPEMBlock();

}  // namespace base
