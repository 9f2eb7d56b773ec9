# The component manager makes, starts, stops and shuts down the signaling
# manager (component 29).
target_link_libraries(rtc_engine PUBLIC rtc_signaling)
