# The core room and the signaling requests it posts.
target_sources(rtc_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_media_settings.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_playback.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_audio_levels.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_av_sync.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_traces.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_game_voice.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_network_quality.cc
  ${CMAKE_CURRENT_LIST_DIR}/room_stats_listener.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_requests.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_room_signaling_dispatcher.cc)
target_link_libraries(rtc_media PUBLIC rtc_room rtc_stats vadadudizevi rtc_util platform rtc_signaling_catalogue
  PRIVATE JsonCpp::JsonCpp)
