# Codec helpers: bit buffers, H.264 profile-level-id, SRTP suite names,
# exponential filter, RTP codec parameters.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api/media_types.cc
  ${CMAKE_CURRENT_LIST_DIR}/api/video_codecs/h264_profile_level_id.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/bit_buffer.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/numerics/exp_filter.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/srtp_crypto_suite.cc)
