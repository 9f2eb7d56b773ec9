corvane_test(test_media_permission LABEL media
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_permission_test.cc
  DEPS rtc_media platform)
