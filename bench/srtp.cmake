# SRTP through the engine's transport against raw libsrtp 2 calls.
corvane_benchmark(bench_srtp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/srtp_bench.cc
  DEPS vexa_webrtc_impl vexa_network_nodes webrtc_base)
