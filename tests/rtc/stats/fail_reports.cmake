corvane_test(test_fail_reports LABEL stats
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fail_report_manager_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/fail_report_traces_test.cc
  DEPS rtc_stats)
