target_sources(test_webrtc PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/network_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/stun_test.cc)
