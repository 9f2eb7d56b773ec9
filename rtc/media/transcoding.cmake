# Live transcoding, single-stream pushes, public streams and cloud rendering.
target_sources(rtc_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rtc_room_transcoding.cc)
