# Tracks: the track model, the four tracks, their proxies and observer
# proxies, and track creation.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../track/vx_track.cc
  ${CMAKE_CURRENT_LIST_DIR}/../track/vx_track_lifecycle.cc
  ${CMAKE_CURRENT_LIST_DIR}/../track/vx_track_observer_proxy.cc
  ${CMAKE_CURRENT_LIST_DIR}/../track/vx_audio_tracks.cc
  ${CMAKE_CURRENT_LIST_DIR}/../track/vx_video_tracks.cc
  ${CMAKE_CURRENT_LIST_DIR}/../track/vx_video_sink_adaptor.cc
  ${CMAKE_CURRENT_LIST_DIR}/../track/vx_tracks.cc)
target_link_libraries(vexa_media_engine PUBLIC vexa_webrtc_impl vexa_media_transport_nodes)
