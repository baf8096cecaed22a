# The release road: options, the parallel build and signing step, orchestration and upload, and
# the single-step release commands. Included by this folder's CMakeLists.txt.
arv_library(tool_release
  SOURCES options.cc yamldoc.cc signing.cc build.cc release.cc manage.cc
  DEPS base platform cli dov api net loglane tool_console
  PRIVATE_DEPS OpenSSL::Crypto arv_yaml arv_fmt Threads::Threads)

arv_test(tool_release_test
  SOURCES signing_test.cc pool_test.cc options_test.cc build_test.cc release_test.cc
  DEPS tool_release OpenSSL::Crypto httplib::httplib arv_fmt Threads::Threads)
