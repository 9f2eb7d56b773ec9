corvane_test(test_older_engine LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/older_engine_test.cc
  DEPS rtc_engine vadadudizevi rtc_media platform)
