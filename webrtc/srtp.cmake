# SRTP sessions on libsrtp 2 and the RTP/RTCP classification beside them.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/media/base/rtp_utils.cc
  ${CMAKE_CURRENT_LIST_DIR}/pc/srtp_session.cc)
target_link_libraries(webrtc_base PUBLIC PkgConfig::SRTP2)
