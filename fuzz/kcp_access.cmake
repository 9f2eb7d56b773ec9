corvane_fuzzer(fuzz_kcp_access_answer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kcp_access_fuzzer.cc
  DEPS rtc_signaling_kcp_access rtc_net_detect)
