corvane_test(test_kits LABEL engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kit_call_test.cc
  DEPS vadadudizevi)
