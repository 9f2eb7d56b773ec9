# ICE transport interface and its records.
target_sources(p2p PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base/ice_transport_internal.cc
  ${CMAKE_CURRENT_LIST_DIR}/base/multi_link_config.cc)
target_link_libraries(p2p PUBLIC webrtc_base vexa_base)
target_sources(p2p PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base/basic_packet_socket_factory.cc
  ${CMAKE_CURRENT_LIST_DIR}/base/async_stun_tcp_socket.cc
  ${CMAKE_CURRENT_LIST_DIR}/base/async_http_connect_socket.cc)
target_sources(p2p PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base/connection.cc
  ${CMAKE_CURRENT_LIST_DIR}/base/port.cc)
target_sources(p2p PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base/udp_port.cc)
target_sources(p2p PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base/tcp_port.cc)
target_sources(p2p PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base/port_allocator.cc
  ${CMAKE_CURRENT_LIST_DIR}/client/basic_port_allocator.cc)
target_sources(p2p PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base/multi_link_redundancy.cc)
target_sources(p2p PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base/p2p_transport_channel.cc)
target_sources(p2p PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base/regathering_controller.cc)
