# The session multiplexer on the engine's one peer connection and the
# peer-connection factory wrapper.
target_sources(rtc_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pc_factory_wrapper.cc
  ${CMAKE_CURRENT_LIST_DIR}/pc_session_mux.cc
  ${CMAKE_CURRENT_LIST_DIR}/signaling_link_transports.cc)
target_link_libraries(rtc_media PUBLIC vexa_engine PRIVATE JsonCpp::JsonCpp)
