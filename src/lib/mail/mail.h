// The service's mail sender. Init parses DefaultFrom once at start-up from one mailbox text;
// nothing in this program sends mail. ParseAddress is a pure function (any thread); DefaultFrom
// may be read from any thread once Init has returned.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace mail {

// A mailbox: the display name, and the address (local part "@" domain).
struct Address {
  std::string Name;
  std::string Address;
  bool operator==(const mail::Address&) const = default;
};

// Reads one mailbox of the form "quoted display name, blank, address in angle brackets", as in
//   "Arvolen Team" <team@arvolen.dev>
// The display name may hold backslash-escaped quotes and backslashes and any UTF-8 text but
// control characters; blanks (spaces or tabs) separate it from "<"; the address is a dot-atom
// local part and domain of ASCII characters. Any other form is an error that names what is wrong.
base::Result<Address> ParseAddress(std::string_view text);

// Parses the sender; a failure stops start-up. Later calls do nothing.
base::Status Init();

// The default sender of the service's mail, set by Init.
const Address& DefaultFrom();

}  // namespace mail
