# The configuration dispatcher: server documents into typed value maps.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_config_dispatcher_impl.cc)
target_link_libraries(vexa_media_engine PUBLIC JsonCpp::JsonCpp)
