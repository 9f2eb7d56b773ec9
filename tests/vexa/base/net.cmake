corvane_test(test_base_net LABEL base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/async_udp_socket_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/socks5_proxy_socket_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/socks5_wire_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/transport_event_sink_test.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/socks5_server.cc
  DEPS vexa_base)
