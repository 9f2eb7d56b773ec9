# Media encryption with the crypto library's AES ciphers.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/encryption/vx_net_aes_encryption_interface.cc)
target_link_libraries(vexa_network_nodes PRIVATE OpenSSL::Crypto)
# The encryption node of the media pipelines.
target_sources(vexa_network_nodes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/encryption/vx_net_encryption_node.cc)
