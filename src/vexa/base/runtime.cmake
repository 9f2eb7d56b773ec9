# Public-layer base runtime: log hub, guards, task queues and their monitor,
# engine context, event bus, timer.
target_sources(vexa_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/alive_guard.cc
  ${CMAKE_CURRENT_LIST_DIR}/event_bus.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_basic_engine_context.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_basic_log.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_basic_task_queue.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_basic_timer.cc
  ${CMAKE_CURRENT_LIST_DIR}/rw_guard.cc
  ${CMAKE_CURRENT_LIST_DIR}/sync_channel.cc
  ${CMAKE_CURRENT_LIST_DIR}/thread_naming.cc)
# The event bus names API and callback ids through the tables of rtc_names.
target_link_libraries(vexa_base PUBLIC rtc_names webrtc_base Threads::Threads)
# Task statistics and their registry: fed by the task queues here and by the
# message queues of the rtc threads, so the rtc base links it too.
corvane_library(vexa_task_monitor SOURCES ${CMAKE_CURRENT_LIST_DIR}/task_monitor.cc)
corvane_product_link(vexa_task_monitor)
target_link_libraries(webrtc_base PUBLIC vexa_task_monitor)
