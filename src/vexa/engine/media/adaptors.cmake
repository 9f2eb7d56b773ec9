# Adaptors between the session description's codecs, descriptions and RTP
# parameters and the engine's records.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_codec_adaptors.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_track_description_adaptors.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_rtp_parameter_adaptors.cc)
target_link_libraries(vexa_media_engine PUBLIC vexa_webrtc_impl vexa_network_nodes)
