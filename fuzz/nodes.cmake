corvane_fuzzer(fuzz_reliable_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reliable_message_fuzzer.cc
  DEPS vexa_core vexa_base)
