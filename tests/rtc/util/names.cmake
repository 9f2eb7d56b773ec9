corvane_test(test_rtc_util LABEL util
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_names_test.cc
  DEPS rtc_names)
