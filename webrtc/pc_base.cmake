# Peer-connection base: errors, thread proxies, DTMF sender, ICE server URLs.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api/proxy.cc
  ${CMAKE_CURRENT_LIST_DIR}/api/rtc_error.cc
  ${CMAKE_CURRENT_LIST_DIR}/api/rtc_event_log_output_file.cc
  ${CMAKE_CURRENT_LIST_DIR}/pc/dtmf_sender.cc
  ${CMAKE_CURRENT_LIST_DIR}/pc/ice_server_url.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/trace_event.cc)
