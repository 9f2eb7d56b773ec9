corvane_fuzzer(fuzz_signaling_catalogue
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signaling_catalogue_fuzzer.cc
  DEPS rtc_signaling_catalogue JsonCpp::JsonCpp)
corvane_fuzzer(fuzz_signaling_client_config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signaling_client_config_fuzzer.cc
  DEPS rtc_signaling JsonCpp::JsonCpp)
corvane_fuzzer(fuzz_kcp_channel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kcp_channel_fuzzer.cc
  DEPS rtc_signaling_channel)
corvane_fuzzer(fuzz_signaling_messages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signaling_messages_fuzzer.cc
  DEPS rtc_ice_connection JsonCpp::JsonCpp)
