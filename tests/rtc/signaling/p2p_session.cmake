# The direct path: message formats, scoring rules, NAT probes and the P2P
# session between two clients of the local service.
corvane_test(test_p2p_session LABEL p2p_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/p2p_messages_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/nat_probe_test.cc
  DEPS rtc_p2p_session rtc_ice_connection rtc_signaling JsonCpp::JsonCpp)
target_compile_definitions(test_p2p_session PRIVATE CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
