# The machine's load figures and their collection into the global context.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_performance_monitor.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_performance_collector.cc)
