corvane_test(test_feedback_client LABEL engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/feedback_client_test.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/http_test_server.cc
  DEPS rtc_engine JsonCpp::JsonCpp OpenSSL::SSL OpenSSL::Crypto)
