# RTP packets inside engine buffers, header extensions and packet transforms.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet/vx_net_rtp_packet.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet/vx_rtp_header_extensions.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet/vx_rtp_packet_transforms.cc)
# Payload formats: splitting, H.264, QuillVC1 and the generic format.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet/rtp_format/rtp_format_h264.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet/rtp_format/rtp_format_quillvc1.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet/rtp_format/rtp_format_video_generic.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet/rtp_format/vx_nal_packetizer.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet/rtp_format/vx_nal_parameter_sets.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtp_packet/rtp_format/vx_rtp_format.cc)
