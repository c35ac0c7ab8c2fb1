# Lists the cases of a GoogleTest program and writes, for ctest, one test
# for each: the program run with a filter that names that case alone.
#
#   cmake -D PROGRAM=... -D WORKING_DIRECTORY=... -D SKIP_STATUS=77
#         -D LIST_TIMEOUT=seconds -D TIMEOUT=seconds -D OUTPUT=file.cmake
#         -P gtest_cases_list.cmake
#
# LIST_TIMEOUT bounds the listing; TIMEOUT is each case's ctest TIMEOUT.
#
# The listing has a line "Suite." for each suite and a line "  Case" for each
# of its cases; a parameterised one carries a comment ("  # GetParam() =
# ...") that is no part of its name. A case whose suite or name begins with
# DISABLED_ is listed as a disabled test.
execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT ${LIST_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR
    "cannot list the cases of ${PROGRAM} (${status}):\n${listing}${errors}")
endif()

string(REGEX REPLACE " *#[^\n]*" "" listing "${listing}")
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(script "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  +([^ ]+)$")
    set(name "${suite}.${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${PROGRAM}]==] "
      "[==[--gtest_filter=${name}]==] --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([==[${name}]==] PROPERTIES "
      "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] "
      "SKIP_RETURN_CODE ${SKIP_STATUS} TIMEOUT ${TIMEOUT})\n")
    if(name MATCHES "(^|\\.)DISABLED_")
      string(APPEND script
        "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "${PROGRAM} listed a line that names no case: ${line}")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
