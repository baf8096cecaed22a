// The error values of the back end's message queue, made once at start-up and compared by
// identity (err.Is(msgqueue::ErrQueueEmpty())). Nothing in this program queues messages. Any
// thread.
#pragma once

#include "base/error.h"

namespace msgqueue {

// Makes the error values. Cannot fail.
base::Status Init();

const base::Error& ErrQueueNotFound();      // "queue not found"
const base::Error& ErrQueueEmpty();         // "queue empty"
const base::Error& ErrNamespaceMismatch();  // "message belongs to another namespace"

}  // namespace msgqueue
