corvane_test(test_jitter LABEL jitter
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_estimators_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/nack_tracker_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/peak_detector_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_jitter_estimator_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/stream_sync_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/inter_frame_delay_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/frame_delay_estimator_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/delay_manager_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/audio_packet_buffer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/audio_statistics_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/audio_payload_reader_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/audio_playout_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/audio_jitter_buffer_config_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/audio_jitter_buffer_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/audio_receive_path_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_frame_buffer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_jitter_buffer_settings_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_keyframe_request_test.cc
  DEPS vexa_pipelines vexa_jitter_buffer vexa_engine_config vexa_base webrtc_base)
