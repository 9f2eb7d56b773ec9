# Context and entry points, settings, text log, MD5, server messages and log
# recovery; the record store; the upload protocol, websocket and service.
set(_logsdk_proto ${CMAKE_CURRENT_LIST_DIR}/src/log_server_messages.proto)
set(_logsdk_gen ${CMAKE_BINARY_DIR}/generated/rtc/util/logsdk/src)
file(MAKE_DIRECTORY ${_logsdk_gen})
add_custom_command(
  OUTPUT ${_logsdk_gen}/log_server_messages.pb.cc ${_logsdk_gen}/log_server_messages.pb.h
  COMMAND protobuf::protoc --cpp_out=${_logsdk_gen} -I ${CMAKE_CURRENT_LIST_DIR}/src ${_logsdk_proto}
  DEPENDS ${_logsdk_proto}
  COMMENT "protoc log_server_messages.proto")
set_source_files_properties(${_logsdk_gen}/log_server_messages.pb.cc PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON
  COMPILE_OPTIONS "-Wno-unused-parameter")
target_sources(rtc_logsdk PRIVATE
  ${_logsdk_gen}/log_server_messages.pb.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/log_recovery.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/log_sdk_config.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/log_transfer.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/md5.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/text_log.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/record/event_tracking_handler.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/record/file_upload_registry.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/record/memory_record_file.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/record/record_file.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/record/record_folders.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/record/upload_file_queue.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/upload/upload_messages.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/upload/upload_service.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/upload/websocket_client.cc)
target_include_directories(rtc_logsdk PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(rtc_logsdk PUBLIC rtc_util platform vexa_base
  protobuf::libprotobuf-lite PkgConfig::MINIZIP JsonCpp::JsonCpp ZLIB::ZLIB
  OpenSSL::SSL OpenSSL::Crypto)
