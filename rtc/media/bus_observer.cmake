# The network code's event observer (component 28).
target_sources(rtc_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/event_bus_observer_impl.cc)
target_link_libraries(rtc_media PRIVATE rtc_logsdk)
