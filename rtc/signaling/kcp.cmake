# The KCP protocol, the session that runs its conversations, and the RTM
# packet transport.
corvane_library(rtc_signaling_kcp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kcp/kcp_protocol.cc
    ${CMAKE_CURRENT_LIST_DIR}/kcp/kcp_session.cc
    ${CMAKE_CURRENT_LIST_DIR}/kcp/rtm_transport.cc
  DEPS vexa_base)
corvane_product_link(rtc_signaling_kcp)
