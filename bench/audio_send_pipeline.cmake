corvane_benchmark(bench_audio_send_pipeline
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_send_pipeline_bench.cc
  DEPS vexa_pipelines vexa_engine_config vexa_core vexa_base webrtc_base)
