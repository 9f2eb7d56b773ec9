# Engine configuration registry, install identifier, parameters, start-up
# name tables and the scene configuration manager.
target_sources(rtc_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/engine_parameters.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_rtc_tivra_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/room_publish_registry.cc
  ${CMAKE_CURRENT_LIST_DIR}/startup_tables.cc)
target_link_libraries(rtc_engine PUBLIC rtc_util rtc_config PRIVATE JsonCpp::JsonCpp)
