corvane_test(test_util_misc LABEL util
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/small_utils_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/platform_info_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/enum_texts_test.cc
  DEPS rtc_util JsonCpp::JsonCpp)
