# The media bridge between the rooms' moments and the media managers.
corvane_test(test_media_bridge LABEL streams
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_bridge_test.cc
  DEPS rtc_media rtc_engine rtc_room)
