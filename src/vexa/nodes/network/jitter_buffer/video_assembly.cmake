target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_frame_object.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_packet_buffer.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_rtp_frame_reference_finder.cc)
target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_h264_sprop_parameter_sets.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_annexb_rewriter.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_h264_sps_pps_tracker.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_quillvc1_vps_sps_pps_tracker.cc)
target_link_libraries(vexa_jitter_buffer PUBLIC rtc_util)
target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_nack_module.cc)
target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_vcm_timing.cc)
target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_decoded_frames_history.cc)
target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_frame_buffer2.cc)
target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_video_jitter_buffer_settings.cc)
target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_video_keyframe_request.cc)
