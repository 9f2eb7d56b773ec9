target_sources(rtc_stream PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mux_room_stream_layer.cc
  ${CMAKE_CURRENT_LIST_DIR}/mux_stream_publisher.cc
  ${CMAKE_CURRENT_LIST_DIR}/mux_stream_subscriber.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base_stream.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_publisher.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_stream_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_subscriber.cc
  ${CMAKE_CURRENT_LIST_DIR}/session_mux_stream_adapter.cc
  ${CMAKE_CURRENT_LIST_DIR}/stream_event_reports.cc
  ${CMAKE_CURRENT_LIST_DIR}/stream_negotiation.cc)
target_link_libraries(rtc_stream PUBLIC rtc_engine rtc_room rtc_signaling_catalogue rtc_util
  PRIVATE JsonCpp::JsonCpp)
