# The room's server command executor and its user-attribute requests.
target_sources(rtc_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtc_server_command_executor.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_settings.cc)
