/*
 * Holds three fixed error values in one function-local static built on first use, and hands out
 * references so callers compare errors by identity.
 */
#include "lib/msgqueue/msgqueue.h"

namespace msgqueue {
namespace {

struct Errors {
  base::Error queueNotFound{"queue not found"};
  base::Error queueEmpty{"queue empty"};
  base::Error namespaceMismatch{"message belongs to another namespace"};
};

// Made by the first call, which Init makes.
const Errors& Get() {
  static const Errors e;
  return e;
}

}  // namespace

base::Status Init() {
  // Only forces the construction to happen now; the returned status is always success.
  Get();
  return {};
}

const base::Error& ErrQueueNotFound() { return Get().queueNotFound; }
const base::Error& ErrQueueEmpty() { return Get().queueEmpty; }
const base::Error& ErrNamespaceMismatch() { return Get().namespaceMismatch; }

}  // namespace msgqueue
