# The engine's statistics store and the audio-level report.
target_sources(vexa_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_report_lines.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_report_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/audio_level_stats.cc)
