target_sources(vexa_webrtc_impl PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rtp_extension.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/session_description.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/jsep_session_description.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rid_simulcast.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/sdp_writer.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/sdp_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/transport_description_factory.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/media_session_streams.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/media_session.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/sdp_text_edits.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/webrtc_session_description_factory.cc
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/pc/rtp_parameters_conversion.cc)
