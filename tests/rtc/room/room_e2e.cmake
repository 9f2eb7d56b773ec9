if(CORVANE_TEST_HOOKS)
  # Two client processes in one room through the local test service.
  corvane_e2e_client(room_e2e_client
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_e2e_client.cc
    LIBS rtc_engine vadadudizevi rtc_media rtc_room rtc_ice_connection platform)
  corvane_e2e_test(test_room_e2e LABEL e2e CLIENT room_e2e_client CLIENT_MACRO ROOM_E2E_CLIENT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_e2e_test.cc)
  # Real-time messaging between client processes through the local service.
  corvane_e2e_test(test_rtm_e2e LABEL "rtm;e2e" CLIENT room_e2e_client
    CLIENT_MACRO ROOM_E2E_CLIENT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtm_e2e_test.cc)
endif()
