# Microphone permission: whether the capture device nodes can be opened.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/capture_permission.cc)
