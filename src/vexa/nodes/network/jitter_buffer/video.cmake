target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_jitter_estimator.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_inter_frame_delay.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_frame_delay_estimator.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/stream_synchronization.cc)
target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_video_jitter_buffer_node.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_video_jitter_buffer_av_sync.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_video_jitter_buffer_stats.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_net_video_release_meta.cc
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_video_sei_utils.cc)
