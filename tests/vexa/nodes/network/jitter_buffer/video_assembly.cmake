corvane_test(test_jitter_video LABEL jitter
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/video_assembly_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_assembly_gst_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_packet_buffer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/reference_finder_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/parameter_set_tracker_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_nack_module_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_timing_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/decoded_frames_history_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_jitter_buffer_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_sei_test.cc
  DEPS vexa_pipelines vexa_jitter_buffer vexa_network_nodes vexa_engine_config vexa_base webrtc_base)
