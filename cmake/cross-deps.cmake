# The libraries a cross build takes from this machine without its own
# headers and binaries, which are for the machine and not for the target:
# nlohmann-json's headers alone, and GoogleTest built from its sources.

# Only the nlohmann folder is put on the include path: /usr/include itself
# would shadow the target's C library headers.
find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
set(json_include "${CMAKE_BINARY_DIR}/cross-include/json")
file(MAKE_DIRECTORY "${json_include}")
file(CREATE_LINK "${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann"
     "${json_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES "${json_include}")

if(FOLIOSWITCH_BUILD_TESTS)
  set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest's sources (Debian: the googletest package)")
  if(NOT EXISTS "${GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt")
    message(FATAL_ERROR "no GoogleTest sources in ${GOOGLETEST_SOURCE_DIR}")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${GOOGLETEST_SOURCE_DIR}/googletest"
                   "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  # It names its targets GTest::gtest and GTest::gtest_main itself.
endif()
