corvane_fuzzer(fuzz_srtp_unprotect
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/srtp_unprotect_fuzzer.cc
  DEPS webrtc_base)
corvane_fuzzer(fuzz_rtp_classify
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtp_classify_fuzzer.cc
  DEPS webrtc_base)
