corvane_test(test_webrtc LABEL webrtc
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/logging_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/sigslot_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/socket_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/thread_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/value_types_test.cc
  DEPS webrtc_base)
