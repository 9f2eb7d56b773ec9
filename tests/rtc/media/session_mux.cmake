corvane_test(test_session_mux LABEL streams
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/session_mux_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/remote_audio_properties_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/local_track_holders_test.cc
  DEPS rtc_media rtc_room)
# The local service's stream answers, media forwarding and DTLS link (python3, no network).
find_program(CORVANE_SFU_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_test(NAME service.sfu
  COMMAND ${CORVANE_SFU_PYTHON3} -m unittest -v test_sfu
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/service)
set_tests_properties(service.sfu PROPERTIES LABELS "streams;service" TIMEOUT 120)
