# The offer/answer handler, transceivers and the remote audio source.
target_sources(vexa_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rtp_transceiver.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/sdp_offer_answer.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/sdp_offer_answer_unified.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/remote_audio_source.cc)
target_link_libraries(vexa_engine PUBLIC vexa_webrtc_impl)
