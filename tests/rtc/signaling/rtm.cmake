corvane_test(test_rtm LABEL rtm
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rtm_manager_test.cc
  DEPS rtc_engine rtc_signaling JsonCpp::JsonCpp)
corvane_test(test_network_probe LABEL rtm
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/network_probe_test.cc
  DEPS rtc_signaling JsonCpp::JsonCpp)
