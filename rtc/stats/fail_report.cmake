# The engine's failure-report manager and the outcome reports it issues.
target_sources(rtc_stats PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fail_report_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/stream_outcome_reports.cc)
target_link_libraries(rtc_stats PUBLIC rtc_util)
