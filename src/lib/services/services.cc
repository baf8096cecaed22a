#include "lib/services/services.h"

#include <re2/re2.h>

namespace services {
namespace {

// Made in the order of their fields by the first call, which Init makes.
struct Values {
  re2::RE2 slugre{R"([^a-zA-Z_0-9\- ]*)", re2::RE2::Quiet};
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
