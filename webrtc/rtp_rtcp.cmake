# RTP/RTCP helpers of the media engine.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/modules/rtp_rtcp/rtp_to_ntp_estimator.cc)
