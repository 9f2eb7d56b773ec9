if(CORVANE_TEST_HOOKS)
  # Audio between two engines through the local test service: external
  # encoded frames in at one client, out at the other.
  corvane_e2e_client(room_media_e2e_client
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_media_e2e_client.cc
      ${CMAKE_SOURCE_DIR}/rtc/engine/engine_exports.cc
    LIBS rtc_stream rtc_engine vadadudizevi rtc_media rtc_room rtc_ice_connection platform)
  corvane_e2e_test(test_room_media_e2e LABEL "e2e;streams" CLIENT room_media_e2e_client
    CLIENT_MACRO ROOM_MEDIA_E2E_CLIENT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_media_e2e_test.cc)
endif()
