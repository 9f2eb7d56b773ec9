corvane_test(test_base_runtime LABEL base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engine_context_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/event_bus_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/guards_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/log_hub_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/slot_table_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/sync_channel_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/task_monitor_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/task_queue_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/timer_test.cc
  DEPS vexa_base)
