corvane_test(test_kcp_get_access LABEL signaling
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kcp_get_access_client_test.cc
  DEPS rtc_signaling_kcp_access rtc_signaling_kcp p2p webrtc_base rtc_util vexa_base)
