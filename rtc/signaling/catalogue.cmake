# The signaling message catalogue: message bases and index, the shared
# records, every request, acknowledgement and push. A leaf: JSON in, JSON out,
# no threads. Beside it, the persistent list of configuration hosts.
corvane_library(rtc_signaling_catalogue
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/signaling_json.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_message.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_records.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_requests.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_acks.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_pushes.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_catalogue.cc
    ${CMAKE_CURRENT_LIST_DIR}/config_host_store.cc
  DEPS rtc_util
  PRIVATE_DEPS JsonCpp::JsonCpp)
corvane_product_link(rtc_signaling_catalogue)
