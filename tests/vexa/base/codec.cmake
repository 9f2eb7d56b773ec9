corvane_test(test_base_codec LABEL base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/codec_names_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/codec_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/jitter_estimators_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/json_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/mpeg4_audio_config_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/overuse_test.cc
  DEPS vexa_base vexa_core JsonCpp::JsonCpp)
