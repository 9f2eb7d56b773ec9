# The engine's statistics store, the audio-level report and the per-stream
# statistics producers.
target_sources(vexa_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_report_lines.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_report_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_report_cycle.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_report_context_fill.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_report_quality.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/audio_level_stats.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/audio_stream_stats.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/video_stream_stats.cc)
