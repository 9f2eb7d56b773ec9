# Still pictures (PNG, JPEG, GIF; raw or base64) into I420 or RGBA buffers.
target_sources(vexa_media_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vx_image_loader.cc)
target_link_libraries(vexa_media_engine PRIVATE
  PNG::PNG JPEG::JPEG GIF::GIF PkgConfig::FFMPEG Corvane::libyuv rtc_util)
