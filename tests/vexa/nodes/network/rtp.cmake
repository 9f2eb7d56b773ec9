corvane_test(test_rtp LABEL rtp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bandwidth_allocator_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/encryption_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/encryption_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/network_bwa_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/old_bandwidth_allocator_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/frame_statistic_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pacing_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/packetizer_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/quality_evaluator_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/reliable_message_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/reliable_message_observer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtp_extensions_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtp_format_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtp_packet_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtp_transport_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/transport_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_jitter_buffer_setup_test.cc
  DEPS vexa_pipelines vexa_webrtc_impl vexa_network_nodes vexa_bwe vexa_core vexa_base webrtc_base
    p2p rtc_util)
