corvane_test(test_vexa_engine LABEL pc_base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rtp_parameter_checks_test.cc
  DEPS vexa_engine)
