# Audio external-stream nodes and the media-transport frames and proxies.
target_sources(vexa_media_transport_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_audio_ext_stream_nodes.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_media_transport.cc)
