corvane_test(test_room_advance_offer LABEL streams
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/room_advance_offer_test.cc
  DEPS rtc_media rtc_room rtc_signaling_catalogue JsonCpp::JsonCpp)
