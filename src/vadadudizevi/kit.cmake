# The kit call mechanism: parameter texts, API-call reports, guarded posts and
# waited calls on the worker queue.
target_sources(vadadudizevi PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/impl/core/kit_call.cc
  ${CMAKE_CURRENT_LIST_DIR}/impl/core/message_ids.cc)
target_link_libraries(vadadudizevi PUBLIC vexa_base rtc_util rtc_engine)
