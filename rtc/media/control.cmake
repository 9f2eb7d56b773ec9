# Engine control messages and the room's server-side task messages.
target_sources(rtc_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rtc_room_control.cc)
