corvane_fuzzer(fuzz_event_log_record
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_log_record_fuzzer.cc
  DEPS rtc_event_log_schema)
