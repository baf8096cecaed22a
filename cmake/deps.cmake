# Every third-party library the project uses, found once here. All come from Debian packages that
# scripts/bootstrap installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
# The tool starts often and briefly (once a build step on a build server): each shared library is a
# cost of every start, as the dynamic loader maps and relocates it. So the C++ libraries go into
# the executable: fmt as our own static library arv_fmt, compiled once from fmt's headers
# (cmake/fmt.cc; every file that uses fmt links arv_fmt, none uses it header-only), libyaml
# from its static archive, libstdc++ statically (src/tool).
find_path(FMT_INCLUDE fmt/format-inl.h REQUIRED)       # libfmt-dev
add_library(arv_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt.cc)
target_include_directories(arv_fmt SYSTEM PUBLIC ${FMT_INCLUDE})
find_library(YAML_ARCHIVE libyaml.a REQUIRED)         # libyaml-dev: the YAML 1.1 reference parser
find_path(YAML_INCLUDE yaml.h REQUIRED)
add_library(arv_yaml STATIC IMPORTED)
set_target_properties(arv_yaml PROPERTIES IMPORTED_LOCATION ${YAML_ARCHIVE} INTERFACE_INCLUDE_DIRECTORIES ${YAML_INCLUDE})
# The back-end definitions set at start-up (src/lib/kit, services, mail/mailtemplate), linked into
# the tool in the same way: RE2 and pugixml from their static archives, mustache header-only.
find_library(RE2_ARCHIVE libre2.a REQUIRED)           # libre2-dev: linear-time regular expressions
find_path(RE2_INCLUDE re2/re2.h REQUIRED)
add_library(arv_re2 STATIC IMPORTED)
set_target_properties(arv_re2 PROPERTIES IMPORTED_LOCATION ${RE2_ARCHIVE}
  INTERFACE_INCLUDE_DIRECTORIES ${RE2_INCLUDE} INTERFACE_LINK_LIBRARIES Threads::Threads)
find_package(pugixml REQUIRED)                         # libpugixml-dev: XML encoding (pugixml::static)
find_path(MUSTACHE_INCLUDE kainjow/mustache.hpp REQUIRED)  # libkainjow-mustache-dev: mail templates
add_library(arv_mustache INTERFACE IMPORTED)
set_target_properties(arv_mustache PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${MUSTACHE_INCLUDE})
find_package(Protobuf REQUIRED)          # protoc and libprotoc for the code generator; libprotobuf for tests
find_library(PROTOC_LIBRARY protoc REQUIRED)
find_package(GTest REQUIRED)
# Debian builds cpp-httplib as a compiled library (no CMake package): the header alone does not link.
find_path(CPP_HTTPLIB_INCLUDE httplib.h REQUIRED)      # libcpp-httplib-dev: tests and the service double
find_library(CPP_HTTPLIB_LIBRARY cpp-httplib REQUIRED)
add_library(httplib::httplib INTERFACE IMPORTED)
target_include_directories(httplib::httplib INTERFACE ${CPP_HTTPLIB_INCLUDE})
target_link_libraries(httplib::httplib INTERFACE ${CPP_HTTPLIB_LIBRARY} OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_compile_definitions(httplib::httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
find_program(GO_EXECUTABLE go REQUIRED)                 # golang-go: the end-to-end and differential tests
