corvane_fuzzer(fuzz_engine_config_holder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_config_holder_fuzzer.cc
  DEPS rtc_engine)
