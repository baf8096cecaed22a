// The one error type of the project and Result<T>.
//
// An Error carries a message, an optional cause and an optional typed payload. Errors are cheap to
// copy (one shared pointer). Two errors are the same error when they share their representation:
// a fixed error value is made once and compared with Is(), so two values with equal texts stay
// distinct.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace base {

// Base of the typed data an error can carry (for example the HTTP response of an API error).
struct Payload {
  virtual ~Payload() = default;
};

class Error {
 public:
  // An error with the given message and no cause.
  explicit Error(std::string message);

  // An error carrying a typed payload.
  Error(std::string message, std::shared_ptr<const Payload> payload);

  // The full text: for a wrapped error "step: cause text".
  const std::string& message() const { return rep_->message; }
  const Error* cause() const { return rep_->cause ? &*rep_->cause : nullptr; }

  // True when this error or any error in its cause chain is `target` itself.
  bool Is(const Error& target) const;

  // Same representation: identity, not text.
  bool operator==(const Error& other) const { return rep_ == other.rep_; }

  // The first payload of type T in the chain (this error, then its causes), or nullptr.
  template <typename T>
  const T* As() const {
    static_assert(std::is_base_of_v<Payload, T>);
    for (const Error* e = this; e; e = e->cause()) {
      if (auto* p = dynamic_cast<const T*>(e->rep_->payload.get())) return p;
    }
    return nullptr;
  }

  // A new error whose text is "context: <this text>" and whose cause is this error.
  Error Wrap(std::string_view context) const;

 private:
  struct Rep {
    std::string message;
    std::shared_ptr<const Payload> payload;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// The end of input where a read may end ("EOF"), and input that ends inside a value that had to
// be read whole ("unexpected EOF"): one value each for the whole program, compared by identity.
const Error& ErrEOF();
const Error& ErrUnexpectedEOF();

// Shorthand for returning a failure: `return base::Fail("bad input")`.
inline std::unexpected<Error> Fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Wraps a failed result's error with the text of the step that failed.
inline std::unexpected<Error> Wrap(const Error& error, std::string_view context) {
  return std::unexpected<Error>(error.Wrap(context));
}

}  // namespace base

#define ARV_CONCAT_INNER(a, b) a##b
#define ARV_CONCAT(a, b) ARV_CONCAT_INNER(a, b)

// ARV_TRY(auto x, Expr()); assigns the value of a Result or returns its error.
#define ARV_TRY(lhs, expr) ARV_TRY_IMPL(ARV_CONCAT(arv_try_, __LINE__), lhs, expr)
#define ARV_TRY_IMPL(tmp, lhs, expr)                                       \
  auto tmp = (expr);                                                       \
  if (!tmp) return std::unexpected<::base::Error>(std::move(tmp).error()); \
  lhs = std::move(*tmp)

// ARV_CHECK(Expr()); returns the error of a failed Status (or Result).
#define ARV_CHECK(expr)                                                                    \
  do {                                                                                     \
    auto&& arv_check_ = (expr);                                                            \
    if (!arv_check_) return std::unexpected<::base::Error>(std::move(arv_check_).error()); \
  } while (0)
