corvane_test(test_platform_registry LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_test.cc
  DEPS platform)
