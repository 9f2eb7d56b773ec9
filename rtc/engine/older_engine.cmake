# The older engine (IRtcEngine).
target_sources(rtc_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_engine.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_engine_calls.cc)
