corvane_test(test_webrtc_impl_sdp LABEL sdp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rtp_extension_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/sdp_offer_golden_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/sdp_answer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/sdp_reader_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/sdp_text_edits_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/session_description_factory_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rtp_parameters_conversion_test.cc
  DEPS vexa_webrtc_impl OpenSSL::Crypto)
