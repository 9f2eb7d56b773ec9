# Network probe manager: the probe channel to a node and the result reporting.
target_sources(rtc_signaling PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/net_probe/network_probe_connection_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/net_probe/network_probe_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/net_probe/probe_result_reporter.cc)
