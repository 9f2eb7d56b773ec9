# A whole statistics gathering of the collector with 1, 10 and 50 streams.
corvane_benchmark(bench_stats_collector
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_collector_bench.cc
  DEPS vexa_engine webrtc_base)
