# Overuse frame detector and its processing-usage estimators.
target_sources(vexa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/video/vx_overuse_frame_detector.cc)
target_link_libraries(vexa_core PUBLIC webrtc_base)
