# Still pictures: decoding, sizes, fit and circle paths, refusals.
target_sources(test_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/image_loader_test.cc)
target_link_libraries(test_media_engine PRIVATE PNG::PNG JPEG::JPEG GIF::GIF ZLIB::ZLIB rtc_util)
