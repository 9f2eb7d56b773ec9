corvane_test(test_vexa_engine_peer_connection LABEL peer_connection
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/peer_connection_factory_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/peer_connection_config_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/vx_peer_connection_test.cc
  DEPS vexa_engine vexa_media_engine vexa_pipelines vexa_engine_config vexa_core vexa_base
       vexa_webrtc_impl p2p webrtc_base rtc_util)
