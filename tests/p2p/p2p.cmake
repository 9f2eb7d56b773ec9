corvane_test(test_p2p LABEL p2p
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ice_config_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/p2p_transport_channel_test.cc
  DEPS p2p)
