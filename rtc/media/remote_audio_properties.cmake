# The remote audio properties report of the shared peer connection.
target_sources(rtc_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/remote_audio_properties_report.cc)
