corvane_fuzzer(fuzz_rtm_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtm_message_fuzzer.cc
  DEPS rtc_engine JsonCpp::JsonCpp)
