# RTP parameter checks, RTP senders and receivers, and the local audio source.
target_sources(vexa_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rtp_sender.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rtp_random_id.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/local_audio_source.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rtp_receiver.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rtp_transmission_manager.cc)
target_link_libraries(vexa_engine PUBLIC vexa_media_engine vexa_webrtc_impl)
