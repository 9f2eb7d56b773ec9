corvane_test(test_room_sync LABEL room_sync
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_sync_test.cc
  DEPS rtc_room rtc_signaling_catalogue JsonCpp::JsonCpp)
