# Room configuration manager (component 23), room base, message module and
# the public room object.
target_sources(rtc_room PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_room.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_room_base.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_room_config_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_room_message_module.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_room_older.cc)
target_link_libraries(rtc_room PUBLIC rtc_media rtc_engine vadadudizevi rtc_util rtc_stats
  PRIVATE JsonCpp::JsonCpp)
