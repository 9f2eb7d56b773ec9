# DTLS transport over the ICE transport.
target_sources(p2p PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base/dtls_transport.cc
  ${CMAKE_CURRENT_LIST_DIR}/base/dtls_transport_internal.cc)
target_link_libraries(p2p PUBLIC webrtc_base vexa_base JsonCpp::JsonCpp)
