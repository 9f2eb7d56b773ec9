corvane_fuzzer(fuzz_config_dispatcher
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_dispatcher_fuzzer.cc
  DEPS vexa_media_engine vexa_base)
corvane_fuzzer(fuzz_image_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_loader_fuzzer.cc
  DEPS vexa_media_engine vexa_core vexa_base)
corvane_fuzzer(fuzz_config_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_message_fuzzer.cc
  DEPS vexa_webrtc_impl vexa_base)
