corvane_fuzzer(fuzz_resource_version
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resource_version_fuzzer.cc
  DEPS vexa_base)
