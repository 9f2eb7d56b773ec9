corvane_test(test_util_threads LABEL util
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/task_thread_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/stop_watch_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/webrtc_log_test.cc
  DEPS rtc_util)
