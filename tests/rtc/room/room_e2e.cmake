if(CORVANE_TEST_HOOKS)
  # Two client processes in one room through the local test service (python3,
  # loopback only).
  add_executable(room_e2e_client ${CMAKE_CURRENT_LIST_DIR}/room_e2e_client.cc
    ${CMAKE_CURRENT_LIST_DIR}/room_e2e_loopback.cc)
  target_include_directories(room_e2e_client PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(room_e2e_client PRIVATE ${CORVANE_WARNINGS})
  target_link_libraries(room_e2e_client PRIVATE
    rtc_engine vadadudizevi rtc_media rtc_room rtc_ice_connection platform Threads::Threads)
  corvane_test(test_room_e2e LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_e2e_test.cc
    DEPS JsonCpp::JsonCpp)
  add_dependencies(test_room_e2e room_e2e_client)
  target_compile_definitions(test_room_e2e PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ROOM_E2E_CLIENT="$<TARGET_FILE:room_e2e_client>")
endif()
if(CORVANE_TEST_HOOKS)
  # Real-time messaging between client processes through the local service.
  corvane_test(test_rtm_e2e LABEL "rtm;e2e"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rtm_e2e_test.cc
    DEPS JsonCpp::JsonCpp)
  add_dependencies(test_rtm_e2e room_e2e_client)
  target_compile_definitions(test_rtm_e2e PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ROOM_E2E_CLIENT="$<TARGET_FILE:room_e2e_client>")
endif()
