corvane_test(test_engine_config LABEL media_config
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engine_configure_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/engine_configure_apply_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/global_context_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/global_context_blocks_test.cc
  DEPS vexa_engine_config vexa_core vexa_base)
target_compile_definitions(test_engine_config PRIVATE
  CORVANE_CONFIG_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")
