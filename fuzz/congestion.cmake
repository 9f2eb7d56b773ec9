corvane_fuzzer(fuzz_transport_feedback_adapter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transport_feedback_adapter_fuzzer.cc
  DEPS vexa_bwe vexa_core vexa_base)
