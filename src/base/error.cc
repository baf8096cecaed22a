/*
 * Creates the shared representation behind each Error. Each constructor call allocates its own
 * Rep, which gives the value a new identity, and Is walks the cause chain comparing those
 * pointers.
 */
#include "base/error.h"

namespace base {

Error::Error(std::string message) : rep_(std::make_shared<const Rep>(Rep{std::move(message), nullptr, nullptr})) {}

Error::Error(std::string message, std::shared_ptr<const Payload> payload)
    : rep_(std::make_shared<const Rep>(Rep{std::move(message), std::move(payload), nullptr})) {}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e; e = e->cause()) {
    if (e->rep_ == target.rep_) return true;
  }
  return false;
}

const Error& ErrEOF() {
  // A function-local static, so every call returns the same identity and Is matches it across the
  // program.
  static const Error e("EOF");
  return e;
}

const Error& ErrUnexpectedEOF() {
  static const Error e("unexpected EOF");
  return e;
}

Error Error::Wrap(std::string_view context) const {
  std::string text;
  text.reserve(context.size() + 2 + message().size());
  text.append(context).append(": ").append(message());
  return Error(std::make_shared<const Rep>(Rep{std::move(text), nullptr, std::make_shared<const Error>(*this)}));
}

}  // namespace base
