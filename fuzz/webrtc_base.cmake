corvane_fuzzer(fuzz_socket_address
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/socket_address_fuzzer.cc
  DEPS webrtc_base)
