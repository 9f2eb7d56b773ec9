corvane_test(test_net_detect LABEL signaling
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/http_detector_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/lan_traceroute_detector_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/net_detect_start_test.cc
  DEPS rtc_net_detect rtc_signaling_access rtc_signaling rtc_util vexa_base platform JsonCpp::JsonCpp)
