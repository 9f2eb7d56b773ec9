corvane_test(test_pc_base LABEL pc_base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dtmf_sender_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/media_objects_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/ice_server_url_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pc_records_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/proxy_test.cc
  DEPS webrtc_base)
