corvane_fuzzer(fuzz_http_response
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_response_fuzzer.cc
  DEPS rtc_util)
