# The pipeline manager and its "VXNetWorker" thread.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_pipeline_manager.cc)
