corvane_benchmark(bench_sdp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdp_bench.cc
  DEPS vexa_webrtc_impl)
