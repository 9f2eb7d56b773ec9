corvane_test(test_icmp_pinger LABEL icmp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/icmp_pinger_test.cc
  DEPS rtc_util)
