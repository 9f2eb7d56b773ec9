corvane_test(test_cache LABEL util
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_test.cc
  DEPS rtc_util OpenSSL::Crypto ZLIB::ZLIB JsonCpp::JsonCpp)
