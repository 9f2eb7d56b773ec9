# The network probe's source of probe pipelines and its RTP transports.
target_sources(rtc_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/probe_pipeline_source.cc)
target_link_libraries(rtc_media PRIVATE OpenSSL::Crypto)
