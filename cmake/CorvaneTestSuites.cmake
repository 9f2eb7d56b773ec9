# Run by ctest when it reads the test list: adds one test per GoogleTest suite
# of one test executable, each running its whole suite in one process
# (--gtest_filter=<suite>.*). One process per suite instead of one per test
# saves the start-up and leak check of a large instrumented executable for
# every test. The suite list is kept beside the executable and made again
# when the executable is newer.
#
# Inputs (set by the including file): CORVANE_SUITE_EXE, CORVANE_SUITE_LIST,
# CORVANE_SUITE_LABEL, CORVANE_SUITE_DIR.

if(NOT EXISTS "${CORVANE_SUITE_EXE}")
  get_filename_component(_name "${CORVANE_SUITE_EXE}" NAME)
  # Runs nothing and fails: the executable was not built.
  add_test("${_name}_NOT_BUILT" "${CORVANE_SUITE_EXE}")
  return()
endif()

if(NOT EXISTS "${CORVANE_SUITE_LIST}" OR
   "${CORVANE_SUITE_EXE}" IS_NEWER_THAN "${CORVANE_SUITE_LIST}")
  execute_process(
    COMMAND "${CORVANE_SUITE_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${CORVANE_SUITE_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE _listing
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR
      "Listing the tests of ${CORVANE_SUITE_EXE} failed (${_result}):\n${_listing}\n${_errors}")
  endif()
  # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  #
  # TypeParam = ..."); test lines are indented. A ';' would split the list.
  string(REPLACE ";" "," _listing "${_listing}")
  string(REGEX MATCHALL "(^|\n)[^ \n][^\n]*" _suite_lines "${_listing}")
  set(_body "")
  foreach(_line IN LISTS _suite_lines)
    string(STRIP "${_line}" _line)
    if(NOT _line MATCHES "^([^ #]+)\\.( |$)")
      continue()
    endif()
    set(_suite "${CMAKE_MATCH_1}")
    string(APPEND _body
      "add_test([==[${_suite}]==] [==[${CORVANE_SUITE_EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${_suite}]==] PROPERTIES LABELS [==[${CORVANE_SUITE_LABEL}]==] "
      "TIMEOUT 300 WORKING_DIRECTORY [==[${CORVANE_SUITE_DIR}]==])\n")
  endforeach()
  file(WRITE "${CORVANE_SUITE_LIST}" "${_body}")
endif()
include("${CORVANE_SUITE_LIST}")
