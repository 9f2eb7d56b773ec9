# Event-log record schema (rtc/util/logsdk/event_log.proto) and the code the
# protocol-buffer compiler generates from it. The generated unit is large, so
# it is a library of its own: compiled alone, outside the unity batches and
# the precompiled header, without the project's warnings.
set(_corvane_event_log_dir ${CMAKE_BINARY_DIR}/rtc/util/logsdk)
add_custom_command(
  OUTPUT ${_corvane_event_log_dir}/event_log.pb.cc ${_corvane_event_log_dir}/event_log.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_corvane_event_log_dir}
  COMMAND ${CORVANE_PROTOC} --proto_path=${CMAKE_CURRENT_LIST_DIR}/logsdk
          --cpp_out=${_corvane_event_log_dir} event_log.proto
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/logsdk/event_log.proto
  COMMENT "Generating the event-log schema code"
  VERBATIM)
add_library(rtc_event_log_schema STATIC ${_corvane_event_log_dir}/event_log.pb.cc)
target_include_directories(rtc_event_log_schema SYSTEM PUBLIC ${CMAKE_BINARY_DIR})
target_link_libraries(rtc_event_log_schema PUBLIC PkgConfig::PROTOBUF_LITE)
corvane_product_link(rtc_event_log_schema)

# The event reporter and its hand-off to the log SDK.
corvane_library(rtc_event_log
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/logsdk/event_record_deny.cc
    ${CMAKE_CURRENT_LIST_DIR}/logsdk/event_reporter.cc
    ${CMAKE_CURRENT_LIST_DIR}/logsdk/event_text_redaction.cc
    ${CMAKE_CURRENT_LIST_DIR}/logsdk/log_transfer.cc
  DEPS rtc_event_log_schema)
corvane_product_link(rtc_event_log)
