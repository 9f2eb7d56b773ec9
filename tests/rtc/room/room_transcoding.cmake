corvane_test(test_room_transcoding LABEL room_transcoding
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/room_transcoding_test.cc
  DEPS rtc_room rtc_signaling_catalogue JsonCpp::JsonCpp)
