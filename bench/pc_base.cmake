# A proxied call against a bare rtc::Thread::Invoke and a direct call.
corvane_benchmark(bench_proxy_call
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/proxy_bench.cc
  DEPS webrtc_base)
