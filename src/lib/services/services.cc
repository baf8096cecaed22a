#include "lib/services/services.h"

#include <re2/re2.h>

namespace services {
namespace {

// slugre reads bytes: in UTF-8 mode RE2 matches no byte that is not UTF-8, so such bytes would
// slip through every replacement. A character of valid text outside ASCII is a run of bytes from
// 0x80 up, each of which the class takes as it would take the character, so on valid text the
// matches are those of the UTF-8 mode.
re2::RE2::Options Bytes() {
  re2::RE2::Options o;
  o.set_encoding(re2::RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

// Made in the order of their fields by the first call, which Init makes.
struct Values {
  re2::RE2 slugre{R"([^a-zA-Z_0-9\- ]*)", Bytes()};
  base::Error tokenPartsMismatch{"OAuth token did not contain a public identifier and a secret key"};
  base::Error errNoRowsAffected{"No rows affected"};
  base::Error errNotFound{"No records returned"};
  base::Error errBuildExpired{"build has expired"};
  re2::RE2 identRegex{R"(^[0-9a-zA-Z_\.-]+$)", re2::RE2::Quiet};
  std::map<std::string, std::string> invalidSIDMsg{
      {"app", "Invalid application ID '%s'. It does not start with prefix 'app'."},
      {"rel", "Invalid release ID '%s'. It does not start with prefix 'rel'."},
      {"asst", "Invalid asset ID '%s'. It does not start with prefix 'asst'."},
  };
};

const Values& Get() {
  static const Values v;
  return v;
}

}  // namespace

base::Status Init() {
  for (const re2::RE2* re : {&Get().slugre, &Get().identRegex}) {
    if (!re->ok()) return base::Fail("services: " + re->pattern() + ": " + re->error());
  }
  return {};
}

const re2::RE2& slugre() { return Get().slugre; }
const re2::RE2& identRegex() { return Get().identRegex; }
const base::Error& tokenPartsMismatch() { return Get().tokenPartsMismatch; }
const base::Error& errNoRowsAffected() { return Get().errNoRowsAffected; }
const base::Error& errNotFound() { return Get().errNotFound; }
const base::Error& errBuildExpired() { return Get().errBuildExpired; }
const std::map<std::string, std::string>& invalidSIDMsg() { return Get().invalidSIDMsg; }

}  // namespace services
