# The media engine: start and stop, operations, track management, periodic
# tasks and the real-time flavour.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_media_engine.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_media_engine_events.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_media_transport_proxy.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_media_engine.cc
  ${CMAKE_CURRENT_LIST_DIR}/rts_media_engine.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_packet_observer_registration.cc)
