corvane_benchmark(bench_rtp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtp_bench.cc
  DEPS vexa_network_nodes vexa_core vexa_base webrtc_base)
