# The signaling manager (component 29): its context, options, client
# configuration and stores, send path, routing, connection events and the
# configuration fetch. Depends on the catalogue and on nothing above it.
corvane_library(rtc_signaling
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/config_stores.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_client_config.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_context.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_manager.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_manager_config_fetch.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_manager_connection.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_manager_options.cc
    ${CMAKE_CURRENT_LIST_DIR}/signaling_proxy_kinds.cc
  DEPS rtc_signaling_catalogue rtc_config rtc_util rtc_names vexa_base p2p
  PRIVATE_DEPS JsonCpp::JsonCpp)
corvane_product_link(rtc_signaling)
corvane_product_sources(${CMAKE_CURRENT_LIST_DIR}/default_switch_exports.cc)
