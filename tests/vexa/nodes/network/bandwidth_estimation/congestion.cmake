corvane_test(test_congestion LABEL congestion
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/delay_estimators_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rate_control_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/feedback_adapter_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/remote_estimator_proxy_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/abs_send_time_estimator_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/link_quality_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/active_prober_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/network_detector_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/link_simulator.cc
    ${CMAKE_CURRENT_LIST_DIR}/link_simulation_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/packet_history_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/send_side_controller_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/frame_control_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/send_side_round_trip_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/send_side_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/send_statistics_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/remote_node_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/forward_retransmit_test.cc
  DEPS vexa_bwe vexa_pipelines vexa_base)
