corvane_benchmark(bench_nodes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nodes_bench.cc
  DEPS vexa_core vexa_base)
