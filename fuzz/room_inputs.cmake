corvane_fuzzer(fuzz_room_inputs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_inputs_fuzzer.cc
  DEPS rtc_room)
corvane_fuzzer(fuzz_room_pushes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_pushes_fuzzer.cc
  DEPS rtc_room rtc_signaling_catalogue JsonCpp::JsonCpp)
