corvane_test(test_stats_report LABEL stats_report
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stream_stats_parser_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/stats_cache_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/join_trace_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/send_frame_trace_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/recv_frame_trace_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/frame_trace_events_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/report_lines_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/media_engine_report_test.cc
  DEPS rtc_engine rtc_stats vexa_engine JsonCpp::JsonCpp)
target_compile_definitions(test_stats_report PRIVATE
  CORVANE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
