corvane_test(test_signaling_access LABEL signaling_access
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/access_info_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/access_cache_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/client_config_sections_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_message_codec_test.cc
  DEPS rtc_signaling_access JsonCpp::JsonCpp OpenSSL::Crypto ZLIB::ZLIB)
corvane_test(test_signaling_kcp LABEL signaling_kcp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kcp_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtm_transport_test.cc
  DEPS rtc_signaling_kcp)
corvane_test(test_signaling_channel LABEL signaling_channel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kcp_data_channel_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/ice_channel_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/sctp_data_channel_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/usrsctp_transport_test.cc
  DEPS rtc_signaling_channel rtc_signaling_access p2p OpenSSL::Crypto)
