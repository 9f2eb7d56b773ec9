# Processor, memory and operating-system facts, the application-data folder,
# and the graphics-device facilities of hardware device contexts.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cpuid.cc
  ${CMAKE_CURRENT_LIST_DIR}/gpu_device.cc
  ${CMAKE_CURRENT_LIST_DIR}/shell_folders.cc
  ${CMAKE_CURRENT_LIST_DIR}/system_info.cc)
target_link_libraries(platform PRIVATE ${CMAKE_DL_LIBS})
