target_sources(vexa_bwe PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/inter_arrival.cc
  ${CMAKE_CURRENT_LIST_DIR}/overuse_estimator.cc
  ${CMAKE_CURRENT_LIST_DIR}/trendline_estimator.cc
  ${CMAKE_CURRENT_LIST_DIR}/aimd_bitrate_control.cc
  ${CMAKE_CURRENT_LIST_DIR}/delay_based_bwe.cc
  ${CMAKE_CURRENT_LIST_DIR}/net_link_quality_estimation.cc
  ${CMAKE_CURRENT_LIST_DIR}/remote_bitrate_estimator_abs_send_time.cc
  ${CMAKE_CURRENT_LIST_DIR}/remote_estimator_proxy.cc
  ${CMAKE_CURRENT_LIST_DIR}/send_time_history.cc
  ${CMAKE_CURRENT_LIST_DIR}/transport_feedback_adapter.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_detector.cc
  ${CMAKE_CURRENT_LIST_DIR}/congestion_controller/vexa_cc/vx_probe_bitrate_estimator.cc
  ${CMAKE_CURRENT_LIST_DIR}/congestion_controller/vexa_cc/vx_probe_controller.cc
  ${CMAKE_CURRENT_LIST_DIR}/congestion_controller/vexa_cc/vx_active_prober.cc
  ${CMAKE_CURRENT_LIST_DIR}/congestion_controller/vexa_cc/vexa_network_controller.cc)
