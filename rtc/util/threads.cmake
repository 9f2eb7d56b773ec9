# The task thread and the engine's worker and network thread components.
target_sources(rtc_util PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/stop_watch.cc
  ${CMAKE_CURRENT_LIST_DIR}/task_thread.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc_log.cc)
target_link_libraries(rtc_util PUBLIC webrtc_base)
# Text forms of enumerated values.
target_sources(rtc_util PRIVATE ${CMAKE_CURRENT_LIST_DIR}/enum_texts.cc)
