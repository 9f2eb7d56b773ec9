corvane_benchmark(bench_stats_collection
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_collection_bench.cc
  DEPS rtc_stats)
