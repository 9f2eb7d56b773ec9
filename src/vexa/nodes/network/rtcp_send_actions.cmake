# The RTCP send node's per-sub-pipeline actions over its senders.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/vx_net_rtcp_send_actions.cc)
