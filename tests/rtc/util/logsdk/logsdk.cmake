corvane_test(test_log_sdk LABEL log_sdk
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/record_store_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/upload_protocol_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/log_upload_end_to_end_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/log_recovery_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/server_messages_test.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/http_test_server.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/test_pki.cc
  DEPS rtc_logsdk OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
target_compile_definitions(test_log_sdk PRIVATE
  LOG_SERVER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/log_server.py")
