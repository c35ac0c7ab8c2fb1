# Each GoogleTest case of a test program becomes a ctest test, which ctest
# counts as skipped by the program's exit status alone.
#
# CMake's gtest_discover_tests gives every test a SKIP_REGULAR_EXPRESSION
# matching GoogleTest's "[  SKIPPED ]", which no later property can take
# back, and ctest counts a test whose output matches it as skipped even when
# it failed. A failure message can hold that text: the bytes of a program
# that runs GoogleTest, or the output of one. So the cases are listed here
# instead (gtest_cases_list.cmake, after each build of the program), and the
# programs' main (gtest_cases_main.cc) exits with FOLIOSWITCH_SKIP_STATUS
# when its tests were all skipped and none failed, which is each test's
# SKIP_RETURN_CODE. tests/support/skipped-tests counts the same way.
#
#   include(.../gtest_cases.cmake)   # after find_package(GTest)
#   target_link_libraries(name_test PRIVATE gtest_cases_main)
#   add_gtest_cases(name_test TIMEOUT seconds [LIST_TIMEOUT seconds])
#
# TIMEOUT is each case's ctest TIMEOUT, which every case must have: a case
# that runs past it has failed (ctest kills it), whatever it printed.

set(FOLIOSWITCH_SKIP_STATUS 77)

add_library(gtest_cases_main STATIC
            ${CMAKE_CURRENT_LIST_DIR}/gtest_cases_main.cc)
target_link_libraries(gtest_cases_main PUBLIC GTest::gtest)
target_compile_definitions(gtest_cases_main PRIVATE
  FOLIOSWITCH_SKIP_STATUS=${FOLIOSWITCH_SKIP_STATUS})

set(_gtest_cases_list ${CMAKE_CURRENT_LIST_DIR}/gtest_cases_list.cmake)

function(add_gtest_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;LIST_TIMEOUT" "")
  if(NOT arg_TIMEOUT)
    message(FATAL_ERROR "add_gtest_cases(${target}): no TIMEOUT")
  endif()
  if(NOT arg_LIST_TIMEOUT)
    set(arg_LIST_TIMEOUT 60)
  endif()
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${tests_file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "PROGRAM=$<TARGET_FILE:${target}>"
            -D "WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
            -D "SKIP_STATUS=${FOLIOSWITCH_SKIP_STATUS}"
            -D "LIST_TIMEOUT=${arg_LIST_TIMEOUT}"
            -D "TIMEOUT=${arg_TIMEOUT}"
            -D "OUTPUT=${tests_file}"
            -P "${_gtest_cases_list}"
    VERBATIM)
  # ctest reads this; a program not built yet shows as one failing test.
  file(WRITE "${include_file}"
    "if(EXISTS \"${tests_file}\")\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "  set_tests_properties(${target}_NOT_BUILT PROPERTIES TIMEOUT ${arg_TIMEOUT})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
