# Cross-room stream forwarding of the room.
target_sources(rtc_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rtc_room_forwarding.cc)
