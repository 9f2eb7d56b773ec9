corvane_test(test_room_control LABEL room_control
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/room_control_test.cc
  DEPS rtc_room rtc_signaling_catalogue JsonCpp::JsonCpp)
