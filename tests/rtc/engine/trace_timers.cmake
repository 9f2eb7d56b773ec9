corvane_test(test_engine_trace_timers LABEL stats
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_trace_timers_test.cc
  DEPS rtc_engine vadadudizevi rtc_media platform)
