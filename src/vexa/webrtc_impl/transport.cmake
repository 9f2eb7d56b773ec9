# RTP-level transports of the media sections: plain RTP, SRTP and DTLS-SRTP.
target_sources(vexa_webrtc_impl PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rtp_transport.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/srtp_transport.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/dtls_srtp_transport.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/jsep_transport.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/jsep_transport_controller.cc)
target_link_libraries(vexa_webrtc_impl PUBLIC vexa_network_nodes)
