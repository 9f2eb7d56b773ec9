corvane_fuzzer(fuzz_engine_config_document
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_config_document_fuzzer.cc
  DEPS vexa_engine_config vexa_core vexa_base)
