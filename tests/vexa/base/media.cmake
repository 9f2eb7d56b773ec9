corvane_test(test_base_media LABEL base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/buffer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/clock_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/external_memory_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/frame_views_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/message_queue_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/message_test.cc
  DEPS vexa_base)
