# The paced sender, its round-robin queue and the bitrate prober.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pacing/bitrate_prober.cc
  ${CMAKE_CURRENT_LIST_DIR}/pacing/round_robin_packet_queue.cc
  ${CMAKE_CURRENT_LIST_DIR}/pacing/vexa_pacing/paced_sender.cc)
