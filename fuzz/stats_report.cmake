corvane_fuzzer(fuzz_stream_stats_parser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_stats_parser_fuzzer.cc
  DEPS rtc_stats)
