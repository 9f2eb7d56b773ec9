corvane_test(test_core_nodes LABEL nodes
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/message_manager_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/recv_loss_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/recv_stats_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/stall_counter_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/reliable_message_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/remote_ntp_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/window_stats_test.cc
  DEPS vexa_core vexa_base)
