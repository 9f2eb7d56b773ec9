# RTCP packet base and the RTP demuxer of the transports.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtcp/vx_rtcp_packet.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtp_transport/network_transport/rtp_demuxer.cc)
# The reliable message channel's adapter.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtp_transport/network_transport/vx_reliable_message_observer.cc)
target_link_libraries(vexa_network_nodes PRIVATE JsonCpp::JsonCpp)
# The network transport node and the adapter of each RTP transport.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtp_transport/vx_net_rtp_transport_adapter.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_transport_node.cc)
