# Hardware device contexts, resource versions, processor and system facts,
# the engine's log file and dump locations, fatal checks.
target_sources(vexa_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_checks.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_cpu_features.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_file_log.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_hw_device_context.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_resource_version.cc
  ${CMAKE_CURRENT_LIST_DIR}/vx_system_info.cc)
target_link_libraries(vexa_base PUBLIC platform webrtc_base)
