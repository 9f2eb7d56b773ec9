# The engine's own statistics cache.
target_sources(rtc_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stats_cache_maker.cc)
target_link_libraries(rtc_engine PUBLIC rtc_stats)
