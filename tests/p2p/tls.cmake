# TLS client sockets of the packet socket factory.
target_sources(test_p2p PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tls_socket_test.cc
  ${CMAKE_SOURCE_DIR}/tests/fakes/http_test_server.cc
  ${CMAKE_SOURCE_DIR}/tests/fakes/test_pki.cc)
