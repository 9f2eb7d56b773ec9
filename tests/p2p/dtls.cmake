corvane_test(test_p2p_dtls LABEL p2p
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dtls_transport_test.cc
  DEPS p2p JsonCpp::JsonCpp)
