# Device classes and the video limits derived from them.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_performance_controller.cc)
