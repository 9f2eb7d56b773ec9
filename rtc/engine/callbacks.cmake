# Callback delivery: handler manager, room event sender, internal event
# handler, statistics report controller and the values they carry.
target_sources(rtc_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/callback_value_texts.cc
  ${CMAKE_CURRENT_LIST_DIR}/engine_internal_event_handler.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_handler_dispatch.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_handler_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_handler_room_dispatch.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_room_event_sender.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_stats_report_controller.cc
  ${CMAKE_CURRENT_LIST_DIR}/room_event_args.cc
  ${CMAKE_CURRENT_LIST_DIR}/room_event_payloads.cc)
target_link_libraries(rtc_engine PUBLIC vexa_base rtc_util PRIVATE JsonCpp::JsonCpp)
