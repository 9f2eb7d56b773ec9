# The media bridge between the rooms' moments and the media managers.
target_sources(rtc_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rtc_media_bridge.cc)
