# Targets of the end-to-end tests that run the engine in client processes
# against the local test service (python3, loopback only).

# A client program: the real engine driven through stdin and stdout, with
# ICE allowed on the loopback address.
#   corvane_e2e_client(<name> SOURCES <files> LIBS <libraries>)
function(corvane_e2e_client name)
  cmake_parse_arguments(PARSE_ARGV 1 E2E "" "" "SOURCES;LIBS")
  add_executable(${name} ${E2E_SOURCES} ${CMAKE_SOURCE_DIR}/tests/rtc/room/room_e2e_loopback.cc)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  if(TARGET corvane_test_core)
    target_link_libraries(${name} PRIVATE corvane_test_core)
  endif()
  target_link_libraries(${name} PRIVATE ${E2E_LIBS} Threads::Threads)
endfunction()

# A test that starts the service and the client: the client's path reaches
# the test as the macro CLIENT_MACRO, the source folder as CORVANE_SOURCE_DIR.
#   corvane_e2e_test(<name> LABEL <label> CLIENT <target> CLIENT_MACRO <macro>
#                    SOURCES <files>)
function(corvane_e2e_test name)
  cmake_parse_arguments(PARSE_ARGV 1 E2E "" "LABEL;CLIENT;CLIENT_MACRO" "SOURCES")
  corvane_test(${name} LABEL "${E2E_LABEL}" SOURCES ${E2E_SOURCES} DEPS JsonCpp::JsonCpp)
  add_dependencies(${name} ${E2E_CLIENT})
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ${E2E_CLIENT_MACRO}="$<TARGET_FILE:${E2E_CLIENT}>")
endfunction()
