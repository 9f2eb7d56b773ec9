corvane_fuzzer(fuzz_p2p_messages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/p2p_messages_fuzzer.cc
  DEPS rtc_p2p_session JsonCpp::JsonCpp)
