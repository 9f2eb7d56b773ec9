# Platform information, microphone check and the WLAN monitor.
target_sources(rtc_util PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_info.cc
  ${CMAKE_CURRENT_LIST_DIR}/wlan_monitor/wlan_monitor_impl.cc)
