corvane_fuzzer(fuzz_video_packet_buffer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_packet_buffer_fuzzer.cc
  DEPS vexa_jitter_buffer vexa_base)
corvane_fuzzer(fuzz_sprop_parameter_sets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sprop_parameter_sets_fuzzer.cc
  DEPS vexa_jitter_buffer vexa_base)
