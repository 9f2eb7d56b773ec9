corvane_test(test_room LABEL room
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/room_test.cc
  DEPS rtc_room JsonCpp::JsonCpp)
