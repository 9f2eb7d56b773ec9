corvane_test(test_vexa_engine_offer_answer LABEL peer_connection
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/offer_answer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/transceiver_test.cc
  DEPS vexa_engine vexa_webrtc_impl p2p rtc_util)
