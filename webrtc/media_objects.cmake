# Media streams, tracks, the video track source base and the frame broadcaster.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pc/media_objects.cc
  ${CMAKE_CURRENT_LIST_DIR}/pc/video_track_source.cc
  ${CMAKE_CURRENT_LIST_DIR}/media/base/video_broadcaster.cc)
