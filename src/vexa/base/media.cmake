# Media-engine data: clocks, media buffers and memory blocks, frame views,
# engine messages and their queue.
target_sources(vexa_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_buffer.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_clock.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_external_memory.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_frame_views.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_message.cc)
target_link_libraries(vexa_base PUBLIC platform)
