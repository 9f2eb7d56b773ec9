# The room's server command executor.
target_sources(rtc_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtc_server_command_executor.cc)
