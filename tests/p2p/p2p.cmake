corvane_test(test_p2p LABEL p2p
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ice_config_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/independent_stun_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/multi_link_window_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p_transport_channel_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/port_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/regathering_controller_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/stun_tcp_socket_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/http_connect_socket_test.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/socks5_server.cc
  DEPS p2p)
target_compile_definitions(test_p2p PRIVATE
  CORVANE_STUN_PEER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/stun_peer.py")
