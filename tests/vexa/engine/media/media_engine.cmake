corvane_test(test_media_engine LABEL media_engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_manager_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/config_dispatcher_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/payload_type_tables_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/performance_controller_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/tracks_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/event_hub_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/track_observer_proxy_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/media_engine_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/config_message_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/stream_statistics_flow_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/report_quality_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/engine_audio_events_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/noise_suppression_model_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/media_transport_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/packet_observer_registration_test.cc
  DEPS vexa_media_engine vexa_pipelines vexa_engine_config vexa_core vexa_base webrtc_base)
target_compile_definitions(test_media_engine PRIVATE
  CORVANE_MEDIA_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")
