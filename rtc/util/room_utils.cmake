# Event-reporter entry points for API-call records and room session
# information; identifiers and texts of the public room calls.
target_sources(rtc_util PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_utils.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_session_reports.cc)
target_link_libraries(rtc_util PRIVATE OpenSSL::Crypto)
