# Capture-time alignment and the picture type of an encoded frame.
target_sources(vexa_video_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/video_common/vx_video_timestamp_aligner.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec_common/vx_video_parse_picture_type.cc)
