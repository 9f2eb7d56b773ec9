corvane_fuzzer(fuzz_parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parameters_fuzzer.cc
  DEPS rtc_engine)
corvane_fuzzer(fuzz_cache_entry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_entry_fuzzer.cc
  DEPS rtc_util platform)
