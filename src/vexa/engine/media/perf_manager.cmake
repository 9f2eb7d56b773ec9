# The capture performance manager: camera and screen overload arbitration.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_perf_manager.cc)
# The engine performance controller: unit degrades and upgrades on CPU load.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_perf_controller.cc)
