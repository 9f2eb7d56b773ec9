# The connection manager: access, channels, messages, retries and
# statistics. The signaling manager's default factory creates it, so the
# signaling library links it (a cycle CMake resolves for static libraries).
corvane_library(rtc_ice_connection
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ice_connection_manager.cc
    ${CMAKE_CURRENT_LIST_DIR}/ice_connection_manager_access.cc
    ${CMAKE_CURRENT_LIST_DIR}/ice_connection_manager_channels.cc
    ${CMAKE_CURRENT_LIST_DIR}/ice_connection_manager_messages.cc
    ${CMAKE_CURRENT_LIST_DIR}/ice_connection_manager_stats.cc
  DEPS rtc_signaling rtc_signaling_access rtc_signaling_channel rtc_signaling_kcp_access
       rtc_connection rtc_net_detect rtc_config rtc_util p2p webrtc_base vexa_base
  PRIVATE_DEPS JsonCpp::JsonCpp)
corvane_product_link(rtc_ice_connection)
target_link_libraries(rtc_signaling PUBLIC rtc_ice_connection)
