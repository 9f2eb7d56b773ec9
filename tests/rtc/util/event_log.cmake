corvane_test(test_event_log LABEL event_log
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/event_log_wire_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/event_reporter_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/event_log_python_test.cc
  DEPS rtc_event_log)
target_compile_definitions(test_event_log PRIVATE CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
corvane_test(test_log_report LABEL event_log
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_report_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/log_upload_settings_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/log_report_impl_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/event_report_entries_test.cc
          ${CMAKE_SOURCE_DIR}/tests/fakes/http_test_server.cc
  DEPS rtc_engine rtc_event_log ZLIB::ZLIB OpenSSL::SSL OpenSSL::Crypto)
