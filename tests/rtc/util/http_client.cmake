corvane_test(test_http_client LABEL http
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/http_test_server.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/socks5_server.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/test_pki.cc
  DEPS rtc_util OpenSSL::SSL OpenSSL::Crypto)
