# RTCP messages (parse and build over byte spans) and the Reed-Solomon FEC
# code, packet format and receiver. The RTCP packet base is in the transport
# fragment.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fec/rs_fec_codec.cc
  ${CMAKE_CURRENT_LIST_DIR}/fec/rs_forward_error_correction.cc
  ${CMAKE_CURRENT_LIST_DIR}/fec/vx_net_rs_fec_receiver.cc
  ${CMAKE_CURRENT_LIST_DIR}/fec/vx_net_rs_fec_generator.cc
  ${CMAKE_CURRENT_LIST_DIR}/fec/vx_net_fec_generator_node.cc
  ${CMAKE_CURRENT_LIST_DIR}/fec/vx_net_packet_recovery_node.cc
  ${CMAKE_CURRENT_LIST_DIR}/resilience_controller/vx_fec_control.cc
  ${CMAKE_CURRENT_LIST_DIR}/resilience_controller/vx_qos_feedback_observer.cc
  ${CMAKE_CURRENT_LIST_DIR}/resilience_controller/vx_rate_statistics.cc
  ${CMAKE_CURRENT_LIST_DIR}/resilience_controller/vx_session_observer.cc
  ${CMAKE_CURRENT_LIST_DIR}/resilience_controller/vx_resilience_controller.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/rtcp_packets/app.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/rtcp_packets/common_header.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/rtcp_packets/compound_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/rtcp_packets/engine_feedback.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/rtcp_packets/extended_reports.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/rtcp_packets/feedback.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/rtcp_packets/reports.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/rtcp_packets/transport_feedback.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/vx_net_rtcp_sender.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/vx_net_rtcp_send_node.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_recv/vx_net_rtcp_recv_node.cc)
# The FEC generator node reads the track and send records of the global context.
target_link_libraries(vexa_network_nodes PUBLIC vexa_engine_config)
