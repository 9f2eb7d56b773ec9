# Persistent cache and its value encoding, Base64, small helpers and the
# event-report entry points.
target_sources(rtc_util PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base64.cc
  ${CMAKE_CURRENT_LIST_DIR}/quill_basic_utils.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_event_reports.cc
  ${CMAKE_CURRENT_LIST_DIR}/cache/quill_basic_persistent_cache.cc
  ${CMAKE_CURRENT_LIST_DIR}/cache/quill_basic_persistent_cache_impl.cc)
target_link_libraries(rtc_util PUBLIC vexa_base platform
  PRIVATE OpenSSL::Crypto ZLIB::ZLIB JsonCpp::JsonCpp)
