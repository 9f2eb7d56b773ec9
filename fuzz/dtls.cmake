corvane_fuzzer(fuzz_dtls_packet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dtls_packet_fuzzer.cc
  DEPS p2p)
