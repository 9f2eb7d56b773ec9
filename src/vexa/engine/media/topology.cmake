# One-line topology of a track's pipelines.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_topology_graph.cc)
