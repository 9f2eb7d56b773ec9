# The engine's own statistics cache and room statistics.
target_sources(rtc_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/stats_components.cc
  ${CMAKE_CURRENT_LIST_DIR}/stats_event_log_sinks.cc)
target_link_libraries(rtc_engine PUBLIC rtc_stats)
