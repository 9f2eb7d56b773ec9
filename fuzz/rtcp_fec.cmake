corvane_fuzzer(fuzz_rtcp_compound
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtcp_compound_fuzzer.cc
  DEPS vexa_network_nodes vexa_core vexa_base webrtc_base)
corvane_fuzzer(fuzz_rsfec_receiver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rsfec_receiver_fuzzer.cc
  DEPS vexa_network_nodes vexa_core vexa_base webrtc_base)
corvane_fuzzer(fuzz_rtcp_recv_node
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtcp_recv_node_fuzzer.cc
  DEPS vexa_network_nodes vexa_engine_config vexa_core vexa_base webrtc_base)
