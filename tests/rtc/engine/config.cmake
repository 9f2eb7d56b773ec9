corvane_test(test_config LABEL config
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/config_registry_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/engine_parameters_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/scene_config_test.cc
  DEPS rtc_engine JsonCpp::JsonCpp)
