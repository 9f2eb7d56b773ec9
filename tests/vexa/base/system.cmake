# Hardware device contexts, resource versions, processor and system facts,
# the engine's log file and dump locations, fatal checks.
corvane_test(test_base_system LABEL base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/checks_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/cpu_features_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/file_log_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/hw_device_context_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/machine_info_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/resource_version_test.cc
  DEPS vexa_base)
# The stand-in CUDA drivers are declared with the platform tests.
add_dependencies(test_base_system fake_cuda_driver)
target_link_libraries(test_base_system PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(test_base_system PRIVATE
  CORVANE_PLATFORM_FIXTURES="${CMAKE_SOURCE_DIR}/tests/platform/fixtures"
  CORVANE_FAKE_CUDA_DRIVER="$<TARGET_FILE:fake_cuda_driver>")
