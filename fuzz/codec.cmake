corvane_fuzzer(fuzz_json_readers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_readers_fuzzer.cc
  DEPS vexa_base JsonCpp::JsonCpp)
corvane_fuzzer(fuzz_mpeg4_audio_config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg4_audio_config_fuzzer.cc
  DEPS vexa_base)
corvane_fuzzer(fuzz_codec_params
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/codec_params_fuzzer.cc
  DEPS vexa_base)
