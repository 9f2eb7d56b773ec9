corvane_test(test_engine_factory LABEL engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engine_factory_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_engine_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/machine_monitors_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/echo_test_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/kit_tables_test.cc
  DEPS rtc_engine vadadudizevi rtc_media platform)
