# The direct path: message formats, scoring rules, NAT probes and the P2P
# session between two clients of the local service.
corvane_test(test_p2p_session LABEL p2p_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/p2p_messages_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/nat_probe_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p_session_test.cc
  DEPS rtc_p2p_session rtc_ice_connection rtc_signaling JsonCpp::JsonCpp)
if(CORVANE_TEST_HOOKS)
  # Two clients of the local test service (python3, loopback only).
  corvane_test(test_p2p_session_e2e LABEL "p2p_session;e2e"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/p2p_session_e2e_test.cc
    DEPS rtc_p2p_session rtc_ice_connection rtc_signaling JsonCpp::JsonCpp)
  target_compile_definitions(test_p2p_session_e2e PRIVATE CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
