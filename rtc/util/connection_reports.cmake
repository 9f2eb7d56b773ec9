# Event-report entry points of the signaling channels.
target_sources(rtc_util PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rtc_connection_event_reports.cc)
