# The log SDK's readers of outside bytes: record files reopened after a
# crash, upload frames, and the log server's control messages.
corvane_fuzzer(fuzz_record_file_reopen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_file_reopen_fuzzer.cc
  DEPS rtc_logsdk)
corvane_fuzzer(fuzz_upload_frames
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_frames_fuzzer.cc
  DEPS rtc_logsdk)
corvane_fuzzer(fuzz_log_server_messages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_server_messages_fuzzer.cc
  DEPS rtc_logsdk)
