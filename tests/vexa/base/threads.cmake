corvane_test(test_base_threads LABEL base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/vx_task_queue_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/vx_thread_pool_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/vx_thread_test.cc
  DEPS vexa_base)
