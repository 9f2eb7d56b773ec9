# The node and pipeline framework: message routing, nodes and ports,
# composite nodes, pipelines and node factories.
target_sources(vexa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_message_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_node.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_node_factory.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_pipeline.cc)
# Windowed statistics, reference tables and small engine policies.
target_sources(vexa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/network/rtcp_send_recv/vx_remote_ntp_time_estimator.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_model_downloader_factory.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_recv_loss.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_recv_stats.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_reliable_message.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_resource_config_model.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_stall_counter.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_video_quality_tables.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_window_stats.cc)
