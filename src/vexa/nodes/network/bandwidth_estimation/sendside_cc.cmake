# The send-side congestion controller: packet histories, the send path over
# the paced sender, retransmission, padding and rate updates.
target_sources(vexa_bwe PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet_history.cc
  ${CMAKE_CURRENT_LIST_DIR}/frame_statistic.cc
  ${CMAKE_CURRENT_LIST_DIR}/history_frame_ctl.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_statistics.cc
  ${CMAKE_CURRENT_LIST_DIR}/send_side_settings.cc
  ${CMAKE_CURRENT_LIST_DIR}/net_sendside_congestioncontroller.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_sendside_congestioncontroller_node.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_remote_controller_node.cc)
target_link_libraries(vexa_bwe PUBLIC vexa_network_nodes)
# The frame stall counter of the send statistics.
target_link_libraries(vexa_bwe PUBLIC vexa_webrtc_impl)
