# Media control configuration (profiles, limits, screen tables, simulcast
# layer groups), room reason tables and the effect renderer's shaders.
target_sources(rtc_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/media_control_configer.cc
  ${CMAKE_CURRENT_LIST_DIR}/pixel_conversion_shaders.cc
  ${CMAKE_CURRENT_LIST_DIR}/room_reason_tables.cc)
target_link_libraries(rtc_media PUBLIC rtc_engine rtc_util PRIVATE JsonCpp::JsonCpp)
