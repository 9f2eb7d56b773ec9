corvane_test(test_rtcp_fec LABEL rtcp_fec
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rtcp_engine_messages_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtcp_packets_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/transport_feedback_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rs_fec_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/fec_control_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/qos_feedback_observer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rs_fec_packets_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rs_fec_receiver_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtcp_sender_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rs_fec_generator_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/fec_generator_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/packet_recovery_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/session_observer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/resilience_controller_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtcp_recv_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtcp_pipeline_wiring_test.cc
  DEPS vexa_pipelines vexa_network_nodes vexa_engine_config vexa_core vexa_base webrtc_base)
