# Network detectors of the connection layer: the HTTPS detector, the LAN
# traceroute detector with its ICMP echo probe, and their event reports.
corvane_library(rtc_net_detect
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/net_detect/http_detector.cc
    ${CMAKE_CURRENT_LIST_DIR}/net_detect/icmp_echo.cc
    ${CMAKE_CURRENT_LIST_DIR}/net_detect/lan_traceroute_detector.cc
    ${CMAKE_CURRENT_LIST_DIR}/net_detect/net_detect_reports.cc
    ${CMAKE_CURRENT_LIST_DIR}/net_detect/net_detect_start.cc
  DEPS rtc_signaling_access rtc_signaling rtc_util vexa_base platform
  PRIVATE_DEPS JsonCpp::JsonCpp)
corvane_product_link(rtc_net_detect)
