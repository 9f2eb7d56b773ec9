corvane_test(test_util_video_frame LABEL util
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_frame_test.cc
  DEPS rtc_video_frame)
