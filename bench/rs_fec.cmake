# RS-FEC encode/decode throughput against the reference erasure-code library.
find_library(CORVANE_ISAL_LIBRARY isal)
if(CORVANE_ISAL_LIBRARY)
  corvane_benchmark(bench_rs_fec
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rs_fec_bench.cc
    DEPS vexa_network_nodes vexa_core vexa_base webrtc_base ${CORVANE_ISAL_LIBRARY})
endif()
