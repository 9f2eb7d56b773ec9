# Network-type and power-state monitors over the platform layers.
target_sources(rtc_util PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/device_monitors.cc
  ${CMAKE_CURRENT_LIST_DIR}/local_addresses.cc)
