# Microphone permission check.
target_sources(rtc_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/windows/audio_device_win.cc)
target_link_libraries(rtc_media PRIVATE platform)
