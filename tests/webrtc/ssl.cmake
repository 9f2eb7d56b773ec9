corvane_test(test_webrtc_ssl LABEL webrtc
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ssl_identity_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/ssl_stream_adapter_test.cc
  DEPS webrtc_base OpenSSL::SSL OpenSSL::Crypto)
