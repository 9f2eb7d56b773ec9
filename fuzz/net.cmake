corvane_fuzzer(fuzz_socks5
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/socks5_fuzzer.cc
  DEPS vexa_base)
