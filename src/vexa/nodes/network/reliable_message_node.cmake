# The node between engine messages and the reliable message channels.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_reliable_message_node.cc)
