# The room's streams: subscription storage and strategies, remote stream
# registration and pushes, subscribing, publishing and the publish arbiter.
target_sources(rtc_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_multichatmode_subscribe_strategy.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_publish.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_streams.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_subconfig_storage.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_subscribe.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_room_transcoding_layout.cc)
