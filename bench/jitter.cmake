# Audio jitter buffer: playout decisions per second on a scripted stream.
corvane_benchmark(bench_audio_playout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_playout_bench.cc
  DEPS vexa_jitter_buffer vexa_base webrtc_base)
