# Engine factory, component manager, the engines' shared core, video engine and
# the engine's reports.
target_sources(rtc_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/echo_test_processor.cc
  ${CMAKE_CURRENT_LIST_DIR}/engine_core.cc
  ${CMAKE_CURRENT_LIST_DIR}/engine_lifecycle_reports.cc
  ${CMAKE_CURRENT_LIST_DIR}/engine_machine_monitors.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_component_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_engine_factory.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_rtcvideo_engine.cc)
target_link_libraries(rtc_engine PUBLIC rtc_media rtc_room rtc_util vadadudizevi
  PRIVATE JsonCpp::JsonCpp)
# rtc_engine, rtc_media, rtc_room and vadadudizevi use one another; repeat the
# group often enough on link lines for every reference to resolve.
set_property(TARGET rtc_engine PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
