# Signaling channels: the ICE channel with its KCP or SCTP data channel over the DTLS transport.
corvane_library(rtc_signaling_channel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/channel/kcp_data_channel.cc
    ${CMAKE_CURRENT_LIST_DIR}/channel/ice_channel_interface.cc
    ${CMAKE_CURRENT_LIST_DIR}/channel/ice_channel.cc
    ${CMAKE_CURRENT_LIST_DIR}/channel/sctp_messages.cc
    ${CMAKE_CURRENT_LIST_DIR}/channel/sctp_data_channel.cc
    ${CMAKE_CURRENT_LIST_DIR}/channel/usrsctp_transport.cc
  DEPS rtc_signaling_kcp rtc_signaling_access rtc_signaling rtc_config rtc_util p2p webrtc_base
  PRIVATE_DEPS OpenSSL::Crypto PkgConfig::USRSCTP)
corvane_product_link(rtc_signaling_channel)
