corvane_fuzzer(fuzz_reliable_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reliable_message_fuzzer.cc
  DEPS vexa_core vexa_base)
corvane_fuzzer(fuzz_video_picture_type
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_picture_type_fuzzer.cc
  DEPS vexa_video_common vexa_base)
