if(CORVANE_TEST_HOOKS)
  # A join through the local test service with the event reporter recording.
  corvane_e2e_client(event_log_e2e_client
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_log_e2e_client.cc
    LIBS rtc_engine vadadudizevi rtc_media rtc_room rtc_ice_connection rtc_event_log platform)
  corvane_e2e_test(test_event_log_e2e LABEL event_log CLIENT event_log_e2e_client
    CLIENT_MACRO EVENT_LOG_E2E_CLIENT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_log_e2e_test.cc)
endif()
