# `update`: the tool replaces itself with the newest release of its own app. The update-check
# address, the tool's app ID and the key that signs the tool's releases are build settings, so a
# test build can point a copy at the local service double. Included by this folder's
# CMakeLists.txt.
set(ARVOLEN_UPDATE_CHECK_URL "https://update.arvolen.dev/check" CACHE STRING
    "Update-check endpoint that `arvolen update` asks")
set(ARVOLEN_UPDATE_APP_ID "app_Rv7k2QmX9tL" CACHE STRING
    "The tool's own application ID on the service (app_ and 11 letters or digits)")
set(ARVOLEN_UPDATE_PUBLIC_KEY
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEV100FRtD9dLoZoklXi9w6oTh6ZaCMXoIJjUQRXfJ23nYiqgCScJHGbIMXmxJxFm8rVgeNRVZmpxzWXj5p+knXnKP0TJ+jLmxSnUVKbauQt9jJOnEUd3sX59ZzXdifKAn"
    CACHE STRING "Base64 of the DER SubjectPublicKeyInfo of the P-384 key that signs the tool's releases")

# The action itself, compiled once; each build of it adds its settings (arv_tool_update).
arv_library(tool_update_cmd SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_cmd.cc DEPS base sdk PRIVATE_DEPS tool_console arv_fmt)

# arv_tool_update(NAME CHECK_URL url APP_ID id PUBLIC_KEY base64)
#   The `update` action with the given settings (builtInUpdateSettings).
function(arv_tool_update name)
  cmake_parse_arguments(A "" "CHECK_URL;APP_ID;PUBLIC_KEY" "" ${ARGN})
  if(NOT A_CHECK_URL MATCHES "^https?://[^ \"\\\\]+$")
    message(FATAL_ERROR "${name}: the update-check address must be an http or https URL: '${A_CHECK_URL}'")
  endif()
  if(NOT A_APP_ID MATCHES "^app_[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]$")
    message(FATAL_ERROR "${name}: the app ID must be app_ and 11 letters or digits: '${A_APP_ID}'")
  endif()
  string(LENGTH "${A_PUBLIC_KEY}" key_len)
  if(NOT key_len EQUAL 160 OR NOT A_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+$")
    message(FATAL_ERROR "${name}: the public key must be the 160-character base64 of a P-384 SubjectPublicKeyInfo")
  endif()
  arv_library(${name} SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/update_settings.cc DEPS tool_update_cmd)
  target_compile_definitions(${name} PRIVATE
    ARVOLEN_UPDATE_CHECK_URL="${A_CHECK_URL}"
    ARVOLEN_UPDATE_APP_ID="${A_APP_ID}"
    ARVOLEN_UPDATE_PUBLIC_KEY="${A_PUBLIC_KEY}")
endfunction()

arv_tool_update(tool_update
  CHECK_URL "${ARVOLEN_UPDATE_CHECK_URL}"
  APP_ID "${ARVOLEN_UPDATE_APP_ID}"
  PUBLIC_KEY "${ARVOLEN_UPDATE_PUBLIC_KEY}")
