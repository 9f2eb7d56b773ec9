corvane_fuzzer(fuzz_sctp_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sctp_message_fuzzer.cc
  DEPS rtc_signaling_channel)
