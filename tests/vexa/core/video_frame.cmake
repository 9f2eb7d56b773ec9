corvane_test(test_core_video LABEL base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frame_pool_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/video_frame_test.cc
  DEPS vexa_core vexa_base)
