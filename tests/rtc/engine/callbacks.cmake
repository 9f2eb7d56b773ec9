corvane_test(test_callbacks LABEL callbacks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/callback_value_texts_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/record_texts_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/engine_callback_dispatch_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/handler_manager_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/internal_event_handler_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_callback_round_trip_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_event_sender_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/stats_report_controller_test.cc
  DEPS rtc_engine)
