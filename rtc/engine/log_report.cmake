# Log report (engine component 8) and the event-log sinks it installs.
target_sources(rtc_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/log_report.cc
  ${CMAKE_CURRENT_LIST_DIR}/log_report_impl.cc
  ${CMAKE_CURRENT_LIST_DIR}/log_sdk_backend.cc
  ${CMAKE_CURRENT_LIST_DIR}/event_log_sinks.cc)
target_link_libraries(rtc_engine PUBLIC rtc_event_log PRIVATE rtc_logsdk JsonCpp::JsonCpp ZLIB::ZLIB)
