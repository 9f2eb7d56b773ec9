target_sources(vexa_engine_config PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_config_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_engine_configure.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_engine_configure_apply.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_global_context.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_global_context_blocks.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_media_settings.cc)
target_link_libraries(vexa_engine_config PUBLIC vexa_core JsonCpp::JsonCpp)
