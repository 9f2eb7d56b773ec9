corvane_test(test_streams LABEL streams
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stream_objects_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/stream_manager_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_stream_objects_test.cc
  DEPS rtc_stream rtc_engine rtc_media rtc_room vadadudizevi platform JsonCpp::JsonCpp)
