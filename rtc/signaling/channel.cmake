# Signaling channels: the KCP data channel over the DTLS transport.
corvane_library(rtc_signaling_channel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/channel/kcp_data_channel.cc
  DEPS rtc_signaling_kcp p2p webrtc_base)
corvane_product_link(rtc_signaling_channel)
