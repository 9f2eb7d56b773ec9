corvane_fuzzer(fuzz_signaling_frame
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signaling_frame_fuzzer.cc
  DEPS rtc_signaling_access)
corvane_fuzzer(fuzz_access_info
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_info_fuzzer.cc
  DEPS rtc_signaling_access JsonCpp::JsonCpp)
corvane_fuzzer(fuzz_kcp_input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kcp_input_fuzzer.cc
  DEPS rtc_signaling_kcp)
corvane_fuzzer(fuzz_rtm_input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtm_input_fuzzer.cc
  DEPS rtc_signaling_kcp)
