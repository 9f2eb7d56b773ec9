corvane_fuzzer(fuzz_rtp_packet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtp_packet_fuzzer.cc
  DEPS vexa_network_nodes vexa_core vexa_base webrtc_base)
corvane_fuzzer(fuzz_rtp_header_extensions
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtp_header_extensions_fuzzer.cc
  DEPS vexa_network_nodes vexa_core vexa_base webrtc_base)
corvane_fuzzer(fuzz_h264_depacketizer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/h264_depacketizer_fuzzer.cc
  DEPS vexa_network_nodes vexa_core vexa_base webrtc_base)
corvane_fuzzer(fuzz_quillvc1_depacketizer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quillvc1_depacketizer_fuzzer.cc
  DEPS vexa_network_nodes vexa_core vexa_base webrtc_base)
