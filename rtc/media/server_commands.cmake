# The room's server command executor, its user-attribute requests and its
# media state notifier.
target_sources(rtc_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtc_server_command_executor.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_settings.cc
  ${CMAKE_CURRENT_LIST_DIR}/room_media_state_notifier.cc)
