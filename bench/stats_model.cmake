# JSON text of a statistics report with 1, 10 and 50 streams.
corvane_benchmark(bench_stats_report
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_report_bench.cc
  DEPS webrtc_base)
