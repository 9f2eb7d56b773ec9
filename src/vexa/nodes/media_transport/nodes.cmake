# Audio and video external-stream nodes and the media-transport frames and proxies.
target_sources(vexa_media_transport_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_audio_ext_stream_nodes.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_media_transport.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_ext_stream_receive_nodes.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_ext_stream_send_nodes.cc)
