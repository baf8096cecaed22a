# Every third-party library the project uses, found once here. All come from Debian packages that
# scripts/bootstrap installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(fmt REQUIRED)
find_package(Protobuf REQUIRED)          # protoc and libprotoc for the code generator; libprotobuf for tests
find_library(PROTOC_LIBRARY protoc REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(httplib QUIET)
if(NOT TARGET httplib::httplib)
  # Debian builds cpp-httplib as a compiled library: the header alone does not link.
  find_library(CPP_HTTPLIB_LIBRARY cpp-httplib REQUIRED)
  add_library(httplib::httplib INTERFACE IMPORTED)
  target_link_libraries(httplib::httplib INTERFACE ${CPP_HTTPLIB_LIBRARY} OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
  target_compile_definitions(httplib::httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
endif()
find_program(GO_EXECUTABLE go)
