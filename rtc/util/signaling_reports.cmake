# Event-reporter entry points of the signaling manager.
target_sources(rtc_util PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rtc_signaling_reports.cc)
