# Media sections on the signaling channel's connected ICE/DTLS link.
corvane_test(test_signaling_link_transports LABEL transport
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/signaling_link_transports_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/session_mux_link_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/link_signaling_manager.cc
  DEPS rtc_media rtc_room rtc_signaling vexa_webrtc_impl p2p)
if(CORVANE_TEST_HOOKS)
  # A client process joins a room through the local test service; its media
  # sections ride the signaling channel.
  corvane_e2e_client(media_link_e2e_client
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_link_e2e_client.cc
    LIBS rtc_engine vadadudizevi rtc_media rtc_room rtc_ice_connection platform)
  corvane_e2e_test(test_media_link_e2e LABEL "transport;e2e" CLIENT media_link_e2e_client
    CLIENT_MACRO MEDIA_LINK_E2E_CLIENT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_link_e2e_test.cc)
endif()
