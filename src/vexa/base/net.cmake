target_sources(vexa_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/rtc_base/async_udp_socket.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/rtc_base/socket_adapters.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/rtc_base/socks5_wire.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/rtc_base/transport_event_sink.cc)
target_link_libraries(vexa_base PUBLIC webrtc_base JsonCpp::JsonCpp)
