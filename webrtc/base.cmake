# Base layer: logging, time, reference counting, threads, sockets, signals.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/async_invoker.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/async_packet_socket.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/async_socket.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/copy_on_write_buffer.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/event.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/ip_address.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/logging.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/null_socket_server.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/physical_socket_server.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/platform_thread_types.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/socket_adapters.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/socket_address.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/socket_errors.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/task_queue.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/thread.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/time_utils.cc)
