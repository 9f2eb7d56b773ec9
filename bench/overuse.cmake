corvane_benchmark(bench_overuse
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overuse_bench.cc
  DEPS vexa_core vexa_base)
