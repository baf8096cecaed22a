// The service's mail templates: plain text with {{Name}} placeholders (mustache), lines ending in
// CR LF as mail wants. Init parses ForgotPassword and Welcome once at start-up; nothing in this
// program sends them. A Template may be shared by threads, but Render one call at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mailtemplate {

class Template {
 public:
  // The text with each placeholder replaced by its value, unescaped; a placeholder without a
  // value gives nothing.
  base::Result<std::string> Render(const std::map<std::string, std::string>& values) const;

 private:
  friend base::Result<Template> New(std::string_view text);
  struct Parsed;
  std::shared_ptr<Parsed> text;
};

// Every line feed becomes CR LF (so a CR LF gets a second CR), then the result is parsed as the
// template named "mailtemplate"; a parse error is returned unchanged.
base::Result<Template> New(std::string_view text);

// Parses the two templates; a failure stops start-up. Later calls do nothing.
base::Status Init();

// The password-reset mail; its one placeholder is Token, the end of the reset link.
const Template& ForgotPassword();
// The greeting after sign-up; no placeholder.
const Template& Welcome();

}  // namespace mailtemplate
