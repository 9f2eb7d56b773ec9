corvane_test(test_webrtc_codec_helpers LABEL webrtc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/codec_helpers_test.cc
  DEPS webrtc_base)
