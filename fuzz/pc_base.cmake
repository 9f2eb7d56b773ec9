corvane_fuzzer(fuzz_ice_server_url
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ice_server_url_fuzzer.cc
  DEPS webrtc_base)
