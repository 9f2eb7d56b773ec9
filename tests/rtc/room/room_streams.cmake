corvane_test(test_room_streams LABEL room_streams
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/room_subscribe_config_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_streams_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_transcoding_layout_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_playback_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_game_voice_test.cc
  DEPS rtc_room rtc_signaling_catalogue JsonCpp::JsonCpp)
