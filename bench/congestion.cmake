corvane_benchmark(bench_congestion
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/congestion_bench.cc
    ${CMAKE_SOURCE_DIR}/tests/vexa/nodes/network/bandwidth_estimation/link_simulator.cc
  DEPS vexa_bwe vexa_base)
