# The public hardware device context handle of the media exports.
target_sources(rtc_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hw_device_context_handle.cc)
