corvane_test(test_signaling_manager LABEL signaling
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/signaling_config_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_manager_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_connection_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_config_fetch_test.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/http_test_server.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/test_pki.cc
  DEPS rtc_signaling rtc_engine JsonCpp::JsonCpp OpenSSL::SSL OpenSSL::Crypto)
corvane_test(test_ice_connection_manager LABEL connection
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ice_connection_manager_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_manager_teardown_test.cc
  DEPS rtc_ice_connection rtc_signaling JsonCpp::JsonCpp)
if(CORVANE_TEST_HOOKS)
  # End to end against the local test service (python3, loopback only).
  corvane_test(test_connection_e2e LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/connection_e2e_test.cc
    DEPS rtc_ice_connection rtc_signaling JsonCpp::JsonCpp)
  target_compile_definitions(test_connection_e2e PRIVATE CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
