if(CORVANE_TEST_HOOKS)
  # Push streams and public-stream playing through the local test service,
  # one client process per engine, on the engines' own session multiplexers.
  corvane_e2e_client(stream_e2e_client
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_e2e_client.cc
      # The exports the client calls, as the product library compiles them.
      ${CMAKE_SOURCE_DIR}/rtc/engine/engine_exports.cc
    LIBS rtc_stream rtc_engine vadadudizevi rtc_media rtc_room rtc_ice_connection platform)
  corvane_e2e_test(test_stream_e2e LABEL "e2e;streams" CLIENT stream_e2e_client
    CLIENT_MACRO STREAM_E2E_CLIENT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_e2e_test.cc)
endif()
if(CORVANE_TEST_HOOKS)
  # Two clients publish and subscribe in one room through the local test
  # service, on their engines' own session multiplexers.
  corvane_e2e_client(room_stream_e2e_client
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_stream_e2e_client.cc
      ${CMAKE_SOURCE_DIR}/rtc/engine/engine_exports.cc
    LIBS rtc_stream rtc_engine vadadudizevi rtc_media rtc_room rtc_ice_connection platform)
  corvane_e2e_test(test_room_stream_e2e LABEL e2e CLIENT room_stream_e2e_client
    CLIENT_MACRO ROOM_STREAM_E2E_CLIENT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_stream_e2e_test.cc)
endif()
