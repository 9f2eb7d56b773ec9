corvane_fuzzer(fuzz_stun_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stun_message_fuzzer.cc
  DEPS webrtc_base)
corvane_fuzzer(fuzz_multilink_header
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multilink_header_fuzzer.cc
  DEPS p2p)
