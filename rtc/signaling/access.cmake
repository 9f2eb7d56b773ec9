# Access records, their cache and the frame codec of the connection layer.
corvane_library(rtc_signaling_access
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/access_cache.cc
    ${CMAKE_CURRENT_LIST_DIR}/access_info.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_message_codec.cc
  DEPS rtc_signaling rtc_signaling_catalogue rtc_util
  PRIVATE_DEPS JsonCpp::JsonCpp OpenSSL::Crypto ZLIB::ZLIB)
corvane_product_link(rtc_signaling_access)
