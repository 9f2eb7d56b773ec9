corvane_test(test_connection_events LABEL signaling
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connection_events_test.cc
  DEPS rtc_connection rtc_util vexa_base)
