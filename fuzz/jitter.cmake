corvane_fuzzer(fuzz_audio_payload
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_payload_fuzzer.cc
  DEPS vexa_jitter_buffer vexa_base webrtc_base)
corvane_fuzzer(fuzz_video_sei
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_sei_fuzzer.cc
  DEPS vexa_jitter_buffer vexa_base webrtc_base)
