# The connection layer's event tables, per-channel records and the logs and
# event reports of every connection phase.
corvane_library(rtc_connection
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/connection_events.cc
    ${CMAKE_CURRENT_LIST_DIR}/connection_reports.cc
  DEPS rtc_util vexa_base)
corvane_product_link(rtc_connection)
