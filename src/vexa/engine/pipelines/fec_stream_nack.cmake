# The repair stream's NACK generator that the catalogue gives the packet
# recovery node.
target_sources(vexa_pipelines PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_fec_stream_nack_generator.cc)
