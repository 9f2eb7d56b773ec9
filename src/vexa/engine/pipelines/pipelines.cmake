# The network transport pipeline and the node factory catalogue.
target_sources(vexa_pipelines PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_net_transport_pipeline.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_node_factory_catalogue.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_decode_pipeline.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_io_pipelines.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_probe_pipeline_impl.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_audio_send_pipeline.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_audio_receive_pipeline.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_encode_pipeline.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_send_simulcast_layer.cc)
target_link_libraries(vexa_pipelines PUBLIC vexa_media_transport_nodes webrtc_base vexa_engine_config)
