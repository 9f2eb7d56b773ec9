# The feedback client (component 17).
target_sources(rtc_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/feedback_client.cc)
