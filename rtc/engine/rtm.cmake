# Real-time messaging manager (component 27): the login outside rooms, its
# messages, receipts, server parameters and peer-status queries.
target_sources(rtc_engine PRIVATE
  ${CMAKE_SOURCE_DIR}/rtc/signaling/rtm/rtm_manager.cc)
# Network probe manager: the probe channel and the result reporting.
target_sources(rtc_engine PRIVATE
  ${CMAKE_SOURCE_DIR}/rtc/signaling/net_probe/network_probe_connection_manager.cc
  ${CMAKE_SOURCE_DIR}/rtc/signaling/net_probe/network_probe_manager.cc
  ${CMAKE_SOURCE_DIR}/rtc/signaling/net_probe/probe_result_reporter.cc)
