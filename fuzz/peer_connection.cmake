# Stream-start information of received packets, as the peer connection
# turns it into receive streams made ahead of their description.
corvane_fuzzer(fuzz_stream_start_info
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_start_info_fuzzer.cc
  DEPS vexa_engine vexa_media_engine vexa_pipelines vexa_engine_config vexa_core vexa_base
       vexa_webrtc_impl p2p webrtc_base)
