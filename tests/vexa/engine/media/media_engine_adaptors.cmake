# Adaptors between negotiated codecs, descriptions and RTP parameters and the
# engine's records.
target_sources(test_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/codec_adaptors_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/audio_codec_reselection_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/description_adaptors_test.cc)
