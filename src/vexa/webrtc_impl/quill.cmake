# Typed configuration messages of the peer-connection factory.
target_sources(vexa_webrtc_impl PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webrtc/quill/message_parser.cc)
target_link_libraries(vexa_webrtc_impl PRIVATE JsonCpp::JsonCpp)
