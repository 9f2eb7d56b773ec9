# RTP sender parameter checks.
target_sources(vexa_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rtp_sender.cc)
