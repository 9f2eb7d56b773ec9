corvane_fuzzer(fuzz_callback_dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/callback_dispatch_fuzzer.cc
  DEPS rtc_engine)
