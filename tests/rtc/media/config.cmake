corvane_test(test_config_media LABEL config
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/media_control_configer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/startup_tables_test.cc
  DEPS rtc_media JsonCpp::JsonCpp)
