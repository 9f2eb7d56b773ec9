# The session multiplexer on the engine's one peer connection and the
# peer-connection factory wrapper.
target_sources(rtc_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pc_factory_wrapper.cc
  ${CMAKE_CURRENT_LIST_DIR}/pc_session_mux.cc
  ${CMAKE_CURRENT_LIST_DIR}/signaling_link_transports.cc)
# It reads the signaling manager, whose header stays out of the other units.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/signaling_link_transports.cc PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(rtc_media PUBLIC vexa_engine PRIVATE JsonCpp::JsonCpp)
