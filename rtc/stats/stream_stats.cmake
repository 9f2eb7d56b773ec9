# The statistics cache, its records, the stream statistics parser, the
# message statistics and the join traces.
target_sources(rtc_stats PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fail_report_frame_traces.cc
  ${CMAKE_CURRENT_LIST_DIR}/frame_trace_events.cc
  ${CMAKE_CURRENT_LIST_DIR}/recv_frame_trace.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_log_room_stats.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_stats_cache.cc
  ${CMAKE_CURRENT_LIST_DIR}/stats_data_channel.cc
  ${CMAKE_CURRENT_LIST_DIR}/send_frame_trace.cc
  ${CMAKE_CURRENT_LIST_DIR}/stats_event_reports.cc
  ${CMAKE_CURRENT_LIST_DIR}/stream_stats_fields.cc
  ${CMAKE_CURRENT_LIST_DIR}/stream_stats_parser.cc
  ${CMAKE_CURRENT_LIST_DIR}/stream_stats_report.cc
  ${CMAKE_CURRENT_LIST_DIR}/stream_stats_wire.cc)
target_link_libraries(rtc_stats PUBLIC webrtc_base PRIVATE JsonCpp::JsonCpp)
