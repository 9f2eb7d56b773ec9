# Network quality rating of the engine's reports.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/quality/vx_net_quality_evaluator.cc)
