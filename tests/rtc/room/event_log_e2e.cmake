if(CORVANE_TEST_HOOKS)
  # A join through the local test service (python3, loopback only) with the
  # event reporter recording.
  add_executable(event_log_e2e_client ${CMAKE_CURRENT_LIST_DIR}/event_log_e2e_client.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_e2e_loopback.cc)
  target_include_directories(event_log_e2e_client PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(event_log_e2e_client PRIVATE ${CORVANE_WARNINGS})
  target_link_libraries(event_log_e2e_client PRIVATE
    rtc_engine vadadudizevi rtc_media rtc_room rtc_ice_connection rtc_event_log platform
    Threads::Threads)
  corvane_test(test_event_log_e2e LABEL event_log
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_log_e2e_test.cc
    DEPS JsonCpp::JsonCpp)
  add_dependencies(test_event_log_e2e event_log_e2e_client)
  target_compile_definitions(test_event_log_e2e PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    EVENT_LOG_E2E_CLIENT="$<TARGET_FILE:event_log_e2e_client>")
endif()
