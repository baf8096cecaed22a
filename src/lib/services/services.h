// Validation patterns, error values and identifier messages of the service's back end. Init builds
// them once at start-up; nothing in this program reads them. Once Init has returned, everything
// here may be read from any thread (RE2 matching is thread-safe).
#pragma once

#include <map>
#include <string>

#include "base/error.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace services {

// In this order: slugre, the four error values, identRegex, invalidSIDMsg. Later calls do
// nothing. The patterns are fixed, so it cannot fail in practice; a refused one is returned.
base::Status Init();

// "[^a-zA-Z_0-9\- ]*": a run of characters that are none of ASCII letters, digits, "_", "-" and
// blank, bytes that are not UTF-8 included; on valid UTF-8 it takes whole characters. RE2 matches
// in linear time, without back-tracking.
const re2::RE2& slugre();
// "^[0-9a-zA-Z_\.-]+$": a whole text of ASCII letters, digits, "_", "." and "-", at least one.
const re2::RE2& identRegex();

// Fixed errors, compared by identity.
const base::Error& tokenPartsMismatch();  // "OAuth token did not contain a public identifier and a secret key"
const base::Error& errNoRowsAffected();   // "No rows affected"
const base::Error& errNotFound();         // "No records returned"
const base::Error& errBuildExpired();     // "build has expired"

// By identifier type prefix ("app", "rel", "asst"), the message format for an identifier that
// lacks it; %s stands for the identifier.
const std::map<std::string, std::string>& invalidSIDMsg();

}  // namespace services
