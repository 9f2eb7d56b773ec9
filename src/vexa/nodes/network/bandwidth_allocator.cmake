# Bandwidth allocation between the send streams.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bandwidth_allocator/vx_bandwidth_allocator.cc
  ${CMAKE_CURRENT_LIST_DIR}/bandwidth_allocator/vx_network_bwa.cc
  ${CMAKE_CURRENT_LIST_DIR}/bandwidth_allocator/vx_old_bandwidth_allocator.cc)
