corvane_test(test_webrtc_impl_transport LABEL transport
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rtp_utils_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/srtp_session_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtp_transport_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/srtp_transport_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/dtls_srtp_loopback_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/jsep_transport_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/jsep_transport_controller_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/transport_controller_loopback_test.cc
  DEPS vexa_webrtc_impl vexa_network_nodes p2p rtc_util)
