corvane_benchmark(bench_event_log
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_log_bench.cc
  DEPS rtc_engine rtc_event_log)
