corvane_test(test_p2p_dtls LABEL p2p
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dtls_transport_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/dtls_over_ice_test.cc
  DEPS p2p JsonCpp::JsonCpp)
