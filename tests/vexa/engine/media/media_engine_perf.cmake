# The machine's load figures: the Linux monitor and the collector.
target_sources(test_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/performance_monitor_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/performance_collector_test.cc)
# The topology line of a track's pipelines.
target_sources(test_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/topology_graph_test.cc)
# The capture performance manager's decisions.
target_sources(test_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/perf_manager_test.cc)
# The engine performance controller under synthetic load curves.
target_sources(test_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/perf_controller_test.cc)
