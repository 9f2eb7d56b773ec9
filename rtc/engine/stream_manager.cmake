# Component 32, the stream manager, comes from the stream layer.
target_link_libraries(rtc_engine PUBLIC rtc_stream)
