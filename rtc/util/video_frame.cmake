# Public video frames over media-engine frames, and the frame-building export.
corvane_library(rtc_video_frame SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/video_frame/external_frame_memory.cc
  ${CMAKE_CURRENT_LIST_DIR}/video_frame/video_frame_adapter.cc
  DEPS vexa_core vexa_base platform)
corvane_product_link(rtc_video_frame)
corvane_product_sources(${CMAKE_CURRENT_LIST_DIR}/video_frame/video_frame_exports.cc)
