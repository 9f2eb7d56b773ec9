# Statistics records and reports of the peer connection.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api/stats/rtc_stats.cc
  ${CMAKE_CURRENT_LIST_DIR}/api/stats/rtc_stats_report.cc
  ${CMAKE_CURRENT_LIST_DIR}/api/stats/rtcstats_objects.cc)
