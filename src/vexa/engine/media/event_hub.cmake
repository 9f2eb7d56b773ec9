# The event hub: node messages become sender and receiver events.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_engine_event_hub.cc)
