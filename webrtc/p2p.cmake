# ICE base types: candidates, packet transports, adapter kinds, routes.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api/candidate.cc
  ${CMAKE_CURRENT_LIST_DIR}/p2p/base/packet_transport_internal.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/adapter_type.cc)
# STUN messages and the request manager.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api/transport/stun.cc)
target_link_libraries(webrtc_base PUBLIC OpenSSL::Crypto ZLIB::ZLIB)
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/p2p/base/stun_request.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/async_resolver.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/network.cc)
target_sources(webrtc_base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rtc_base/async_tcp_socket.cc)
