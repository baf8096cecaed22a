// libcurl, loaded at run time.
//
// Loading libcurl and the ~30 libraries it needs costs more than all the rest of start-up, and
// only the commands that call the service need it, none before it has parsed its options. So it
// is not linked: those commands call StartLoad() first, which dlopens it on a background thread
// while the command goes on (net::Init), and Get() waits for the table of its functions.
// <curl/curl.h> serves for types and constants only; every call goes through Api.
#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace net::curl {

// The functions used, without their "curl_" prefix.
#define ARV_CURL_FUNCTIONS(X) \
  X(global_init)              \
  X(easy_init)                \
  X(easy_reset)               \
  X(easy_setopt)              \
  X(easy_perform)             \
  X(easy_getinfo)             \
  X(easy_cleanup)             \
  X(easy_strerror)            \
  X(slist_append)             \
  X(slist_free_all)

struct Api {
#define ARV_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
  ARV_CURL_FUNCTIONS(ARV_CURL_POINTER)
#undef ARV_CURL_POINTER
};

// Starts the load on a background thread; later calls do nothing.
void StartLoad();

// Waits for the load, starting it when nobody has, and returns the table (read-only, valid for the
// life of the process) or why there is none: "cannot load libcurl: ...".
base::Result<const Api*> Get();

// Tests only: the library to load in place of libcurl.so.4. Must be called before the load starts.
void SetLibraryForTesting(const char* soname);
// Tests only: whether no loader thread is left to join (it was joined, or never started).
bool LoaderJoinedForTesting();

}  // namespace net::curl
