# Payload-type tables and codec capabilities.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_payload_type_tables.cc)
