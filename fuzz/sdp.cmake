corvane_fuzzer(fuzz_sdp_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdp_reader_fuzzer.cc
  DEPS vexa_webrtc_impl)
corvane_fuzzer(fuzz_sdp_text_edits
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdp_text_edits_fuzzer.cc
  DEPS vexa_webrtc_impl)
