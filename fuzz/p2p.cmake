corvane_fuzzer(fuzz_stun_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stun_message_fuzzer.cc
  DEPS webrtc_base)
corvane_fuzzer(fuzz_multilink_header
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multilink_header_fuzzer.cc
  DEPS p2p)
corvane_fuzzer(fuzz_stun_tcp_frame
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stun_tcp_frame_fuzzer.cc
  DEPS p2p)
corvane_fuzzer(fuzz_http_connect_response
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_connect_response_fuzzer.cc
  DEPS p2p)
corvane_fuzzer(fuzz_turn_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/turn_message_fuzzer.cc
  DEPS p2p)
corvane_fuzzer(fuzz_ice_checks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ice_checks_fuzzer.cc
  DEPS p2p)
corvane_fuzzer(fuzz_tcp_stream
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tcp_stream_fuzzer.cc
  DEPS p2p)
