# RTCP packet base and the RTP demuxer of the transports.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtcp/vx_rtcp_packet.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtp_transport/network_transport/rtp_demuxer.cc)
