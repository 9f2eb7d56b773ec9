corvane_test(test_vexa_engine LABEL pc_base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rtp_parameter_checks_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pc/rtp_sender_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pc/local_audio_source_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pc/rtp_receiver_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pc/rtp_transmission_manager_test.cc
  DEPS vexa_engine vexa_media_engine vexa_pipelines vexa_engine_config vexa_core vexa_base webrtc_base)
