# The packetizer node: encoded frames into the RTP packets of one stream.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/packetizer/vx_net_packet_packetizer_node.cc)
target_link_libraries(vexa_network_nodes PUBLIC vexa_engine_config)
