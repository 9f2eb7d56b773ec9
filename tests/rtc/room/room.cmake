corvane_test(test_room LABEL room
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/room_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/scoped_signaling_manager.cc
  DEPS rtc_room JsonCpp::JsonCpp)
corvane_test(test_room_session LABEL room
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/room_session_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_messages_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/server_commands_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_settings_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_media_state_notifier_test.cc
  DEPS rtc_room rtc_signaling_catalogue JsonCpp::JsonCpp)
