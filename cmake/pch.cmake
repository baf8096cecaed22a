# arv_precompiled_headers()
#   One precompiled header for the product code and one for the tests (the same plus GoogleTest),
#   each compiled once per build and reused by every target: the standard library and fmt make up
#   most of every file's lines, and are parsed here once instead of in each file. Called at the end
#   of the top-level CMakeLists.txt, once every target exists.
set(ARV_PCH_HEADERS
    <algorithm> <array> <atomic> <charconv> <chrono> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <map> <memory> <mutex> <optional> <ranges> <set> <span> <string> <string_view>
    <tuple> <type_traits> <utility> <variant> <vector> <fmt/format.h>)

function(arv_precompiled_headers)
  add_library(arv_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cc)
  target_precompile_headers(arv_pch PRIVATE ${ARV_PCH_HEADERS})
  add_library(arv_pch_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cc)
  target_link_libraries(arv_pch_test PRIVATE GTest::gmock GTest::gtest)
  target_precompile_headers(arv_pch_test PRIVATE ${ARV_PCH_HEADERS}
    <filesystem> <fstream> <sstream> <thread> <gtest/gtest.h> <gmock/gmock.h>)

  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$" OR t MATCHES "^arv_pch")
        continue()
      endif()
      # Tests are the targets that link GoogleTest.
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(libs MATCHES "GTest::")
        set(pch arv_pch_test)
      else()
        set(pch arv_pch)
      endif()
      set_property(TARGET ${t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${pch})
      add_dependencies(${t} ${pch})
    endforeach()
  endwhile()
endfunction()
