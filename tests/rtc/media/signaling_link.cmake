# Media sections on the signaling channel's connected ICE/DTLS link.
corvane_test(test_signaling_link_transports LABEL transport
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/signaling_link_transports_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/session_mux_link_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/link_signaling_manager.cc
  DEPS rtc_media rtc_room rtc_signaling vexa_webrtc_impl p2p)
