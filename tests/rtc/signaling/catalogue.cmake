corvane_test(test_signaling_catalogue LABEL signaling
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/signaling_json_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_records_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_requests_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_acks_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_pushes_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_catalogue_golden_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/config_host_store_test.cc
  DEPS rtc_signaling_catalogue JsonCpp::JsonCpp)
