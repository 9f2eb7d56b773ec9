corvane_test(test_pipelines LABEL nodes
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_ext_stream_nodes_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/net_transport_pipeline_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_pipelines_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/global_context_wiring_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/probe_pipeline_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_ext_stream_nodes_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/audio_pipelines_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_encode_pipeline_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/encoded_video_helpers_test.cc
  DEPS vexa_pipelines vexa_engine_config vexa_media_transport_nodes vexa_video_common vexa_core vexa_base webrtc_base)
