corvane_test(test_session_mux LABEL streams
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/session_mux_test.cc
  DEPS rtc_media rtc_room)
