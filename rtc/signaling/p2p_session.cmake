# The direct path between two users of a room: the P2P session with its
# message formats and path scoring, and the NAT prober with its probe
# sessions. The connection manager's default factory makes the session, so
# the connection library links it (a cycle CMake resolves for static
# libraries).
corvane_library(rtc_p2p_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/p2p/p2p_messages.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p/p2p_quality.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p/p2p_session.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p/nat_probe/probe_session.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p/nat_probe/probe_requests.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p/nat_probe/nat_mapping_prober.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p/nat_probe/nat_filter_prober.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p/nat_probe/basic_nat_prober.cc
  DEPS rtc_engine rtc_ice_connection rtc_signaling_channel rtc_signaling rtc_util p2p webrtc_base vexa_base
  PRIVATE_DEPS JsonCpp::JsonCpp OpenSSL::Crypto)
corvane_product_link(rtc_p2p_session)
target_link_libraries(rtc_ice_connection PUBLIC rtc_p2p_session)
