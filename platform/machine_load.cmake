# Momentary machine and process load figures for the performance monitor.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/machine_load.cc)
