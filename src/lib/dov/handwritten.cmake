# Hand-written parts of the data model beside the generated code: the enumeration conversions,
# the Timestamp and compiler-facts forms, and the database column value they use.
set(DOV_HANDWRITTEN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/column.cc
    ${CMAKE_CURRENT_LIST_DIR}/types.cc
    ${CMAKE_CURRENT_LIST_DIR}/builds.cc
    ${CMAKE_CURRENT_LIST_DIR}/common_types.cc)
set(DOV_HANDWRITTEN_DEPS nlohmann_json::nlohmann_json arv_fmt)
set(DOV_HANDWRITTEN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/column_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/types_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/common_types_test.cc)
