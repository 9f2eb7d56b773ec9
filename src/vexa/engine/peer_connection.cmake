# The peer-connection factory, its shared connection context and the
# engine's peer connection.
target_sources(vexa_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/certificate_generator.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/connection_context.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/peer_connection_config.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/peer_connection_factory.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/unopened_data_channel.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/vx_peer_connection.cc)
target_link_libraries(vexa_engine PUBLIC vexa_media_engine vexa_webrtc_impl p2p)
