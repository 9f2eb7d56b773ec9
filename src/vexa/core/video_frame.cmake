# Raw video frames, their helpers and the frame memory pool.
target_sources(vexa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_frame.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_frame_memory_pool.cc
  ${CMAKE_CURRENT_LIST_DIR}/imgutils/vx_video_frame_helper.cc
  ${CMAKE_CURRENT_LIST_DIR}/imgutils/vx_video_frame_helper_cpu.cc)
target_link_libraries(vexa_core PRIVATE Corvane::libyuv PkgConfig::FFMPEG)
