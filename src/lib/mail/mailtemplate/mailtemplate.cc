/*
 * Turns template text into a parsed mustache template with CR LF line ends, held behind a shared
 * pointer so copies of a Template share one parse. It also keeps the two built-in mail bodies. New
 * rewrites line feeds and parses once, and Render fills placeholders from a map on each call. The
 * built-ins are parsed together on the first Get call. ForgotPassword and Welcome dereference the
 * stored Result, so Init must have succeeded first.
 */
#include "lib/mail/mailtemplate/mailtemplate.h"

#include <kainjow/mustache.hpp>

namespace mailtemplate {
namespace {

// Used only in Render's error text, which reads "template: mailtemplate: " followed by the
// library's message.
constexpr std::string_view kName = "mailtemplate";

constexpr std::string_view kForgotPassword = R"(Hello,

someone asked to reset the password of your Arvolen account. To choose a new password, open this
link:

https://arvolen.dev/password/reset/{{Token}}

If you did not ask for a reset, you can ignore this mail: your password stays as it is.

Thanks,
The Arvolen team
)";

constexpr std::string_view kWelcome = R"(Hi there,

thank you for signing up for Arvolen!

We would love to hear from you: what brought you to our sign-up page, and what can Arvolen help
you accomplish? Just reply to this mail; it reaches the three of us.

Cheers,
Mira, Jonas and Teodor
The Arvolen team
)";

// Each field holds either the parsed template or its parse error. A failure is kept, not thrown,
// so Init can report it.
struct Builtins {
  base::Result<Template> forgotPassword, welcome;
};

// Parsed in this order by the first call, which Init makes.
const Builtins& Get() {
  static const Builtins b{New(kForgotPassword), New(kWelcome)};
  return b;
}

}  // namespace

struct Template::Parsed {
  kainjow::mustache::mustache m;
};

base::Result<Template> New(std::string_view text) {
  std::string crlf;
  // Leaves room for one added CR per 32 bytes, so 320 bytes reserve 330. Text with more line feeds
  // than that only grows the string further.
  crlf.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto parsed = std::make_shared<Template::Parsed>(Template::Parsed{kainjow::mustache::mustache(crlf)});
  if (!parsed->m.is_valid()) return base::Fail(parsed->m.error_message());
  // Mail is plain text: values go in as they are, not escaped for HTML.
  parsed->m.set_custom_escape([](const std::string& s) { return s; });
  Template t;
  t.text = std::move(parsed);
  return t;
}

base::Result<std::string> Template::Render(const std::map<std::string, std::string>& values) const {
  kainjow::mustache::data data;
  for (const auto& [k, v] : values) data.set(k, v);
  std::string out = text->m.render(data);
  if (!text->m.is_valid()) return base::Fail("template: " + std::string(kName) + ": " + text->m.error_message());
  return out;
}

base::Status Init() {
  for (const auto* t : {&Get().forgotPassword, &Get().welcome}) {
    if (!*t) return base::Fail(t->error());
  }
  return {};
}

const Template& ForgotPassword() { return *Get().forgotPassword; }
const Template& Welcome() { return *Get().welcome; }

}  // namespace mailtemplate
