target_sources(vexa_jitter_buffer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/neteq/buffer_level_filter.cc
  ${CMAKE_CURRENT_LIST_DIR}/neteq/reorder_optimizer.cc
  ${CMAKE_CURRENT_LIST_DIR}/neteq/nack_tracker.cc
  ${CMAKE_CURRENT_LIST_DIR}/neteq/delay_peak_detector.cc
  ${CMAKE_CURRENT_LIST_DIR}/neteq/multi_delay_peak_detector.cc
  ${CMAKE_CURRENT_LIST_DIR}/neteq/delay_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/neteq/packet_buffer.cc
  ${CMAKE_CURRENT_LIST_DIR}/neteq/statistics_calculator.cc
  ${CMAKE_CURRENT_LIST_DIR}/neteq/audio_payload_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/neteq/audio_jitter_buffer_core.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_audio_jitter_buffer_config.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_audio_jitter_buffer_node.cc)
