# The local tracks of local media streams: factory-made, enableable, no
# media of their own.
target_sources(rtc_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/local_track_holders.cc)
