# The KCP get-access client: one access request to a "kcp://" proxy node.
corvane_library(rtc_signaling_kcp_access
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kcp/kcp_get_access_client.cc
  DEPS rtc_signaling_kcp p2p webrtc_base rtc_util vexa_base
  PRIVATE_DEPS OpenSSL::Crypto)
corvane_product_link(rtc_signaling_kcp_access)
