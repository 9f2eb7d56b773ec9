# Real-time messaging manager (component 27): the login outside rooms, its
# messages, receipts, server parameters and peer-status queries.
target_sources(rtc_engine PRIVATE
  ${CMAKE_SOURCE_DIR}/rtc/signaling/rtm/rtm_manager.cc)
