# Signaling channels: the ICE channel and the KCP data channel over the DTLS transport.
corvane_library(rtc_signaling_channel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/channel/kcp_data_channel.cc
    ${CMAKE_CURRENT_LIST_DIR}/channel/ice_channel_interface.cc
    ${CMAKE_CURRENT_LIST_DIR}/channel/ice_channel.cc
  DEPS rtc_signaling_kcp rtc_signaling_access rtc_signaling rtc_config rtc_util p2p webrtc_base
  PRIVATE_DEPS OpenSSL::Crypto)
corvane_product_link(rtc_signaling_channel)
