corvane_test(test_kits LABEL engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kit_call_test.cc
  DEPS vadadudizevi)
corvane_test(test_engine_kit LABEL engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engine_kit_test.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/http_test_server.cc
  DEPS vadadudizevi rtc_signaling JsonCpp::JsonCpp OpenSSL::SSL OpenSSL::Crypto)
