corvane_benchmark(bench_video_frame
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_frame_bench.cc
  DEPS vexa_core vexa_base Corvane::libyuv)
