corvane_benchmark(bench_video_jitter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_jitter_bench.cc
  DEPS vexa_jitter_buffer vexa_base)
