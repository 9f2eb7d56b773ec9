# RTP packets, header extensions and the NAL-unit depacketizers.
foreach(_target rtp_packet rtp_header_extensions h264_depacketizer quillvc1_depacketizer)
  corvane_fuzzer(fuzz_${_target}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_target}_fuzzer.cc
    DEPS vexa_network_nodes vexa_core vexa_base webrtc_base)
endforeach()
