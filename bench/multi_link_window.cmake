corvane_benchmark(bench_multi_link_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multi_link_window_bench.cc
  DEPS p2p)
