# The feedback client (component 17).
target_sources(rtc_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/feedback_client.cc)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/feedback_client.cc PROPERTIES
  COMPILE_DEFINITIONS "CORVANE_SDK_VERSION=\"${PROJECT_VERSION}\"")
