# JSON readers, codec model and names, MPEG-4 audio configuration, jitter
# estimators.
target_sources(vexa_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_json.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_mpeg4_audio_config.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_histogram.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_timestamp_extrapolator.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_codec_info.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/media/base/codec.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/media/base/quillvc1_profile_level_id.cc)
target_link_libraries(vexa_base PUBLIC webrtc_base JsonCpp::JsonCpp absl::strings)
