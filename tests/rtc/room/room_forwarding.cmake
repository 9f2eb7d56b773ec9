corvane_test(test_room_forwarding LABEL room_forwarding
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/room_forwarding_test.cc
  DEPS rtc_room rtc_signaling_catalogue JsonCpp::JsonCpp)
