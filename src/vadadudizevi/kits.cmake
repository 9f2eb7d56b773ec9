# The audio, video, engine and messaging kits.
target_sources(vadadudizevi PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/impl/core/audio/audio_kit_impl_base.cc
  ${CMAKE_CURRENT_LIST_DIR}/impl/core/audio/audio_kit_mixing.cc
  ${CMAKE_CURRENT_LIST_DIR}/impl/core/engine/engine_kit_impl_base.cc
  ${CMAKE_CURRENT_LIST_DIR}/impl/core/rtm/rtm_kit_impl_base.cc
  ${CMAKE_CURRENT_LIST_DIR}/impl/core/video/video_kit_impl_base.cc)
target_link_libraries(vadadudizevi PUBLIC rtc_engine rtc_media rtc_room rtc_util)
