if(CORVANE_TEST_HOOKS)
  # Push streams and public-stream playing through the local test service
  # (python3, loopback only), one client process per engine.
  add_executable(stream_e2e_client ${CMAKE_CURRENT_LIST_DIR}/stream_e2e_client.cc
    ${CMAKE_SOURCE_DIR}/tests/rtc/room/room_e2e_loopback.cc
    # The exports the client calls, as the product library compiles them.
    ${CMAKE_SOURCE_DIR}/rtc/engine/engine_exports.cc)
  target_include_directories(stream_e2e_client PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(stream_e2e_client PRIVATE ${CORVANE_WARNINGS})
  target_link_libraries(stream_e2e_client PRIVATE
    rtc_stream rtc_engine vadadudizevi rtc_media rtc_room rtc_ice_connection platform Threads::Threads)
  corvane_test(test_stream_e2e LABEL streams
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_e2e_test.cc
    DEPS JsonCpp::JsonCpp)
  add_dependencies(test_stream_e2e stream_e2e_client)
  target_compile_definitions(test_stream_e2e PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    STREAM_E2E_CLIENT="$<TARGET_FILE:stream_e2e_client>")
endif()
