corvane_test(test_pc_base LABEL pc_base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/proxy_test.cc
  DEPS webrtc_base)
