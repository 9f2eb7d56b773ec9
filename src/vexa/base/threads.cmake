# Media-engine threads: worker threads and buffer queues, task queues on
# rtc threads and task queues, pooled task queues and their thread pool.
target_sources(vexa_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_base_thread.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_pooled_task_queue.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_task_queue.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_thread.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_thread_pool.cc)
target_link_libraries(vexa_base PUBLIC webrtc_base)
