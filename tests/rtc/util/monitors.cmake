corvane_test(test_util_monitors LABEL util
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_monitors_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/local_addresses_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/wlan_monitor_test.cc
  DEPS rtc_util platform)
