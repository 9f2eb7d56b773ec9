# Processor, memory and OS facts over fixture trees, the application-data
# folder, and the CUDA driver loader against stand-in drivers.

# Stand-in CUDA drivers: every entry point the run-time loader requires is a
# stub generated from the loader's header; the full driver also records the
# contexts it destroys, the partial one lacks the context-destroy function.
find_path(CORVANE_FFNVCODEC_INCLUDE_DIR ffnvcodec/dynlink_loader.h REQUIRED)
file(READ ${CORVANE_FFNVCODEC_INCLUDE_DIR}/ffnvcodec/dynlink_loader.h _ffnv_loader)
string(REGEX MATCHALL "LOAD_SYMBOL\\([A-Za-z0-9_]+, *[A-Za-z0-9_]+, *\"[A-Za-z0-9_]+\"\\)"
       _ffnv_required "${_ffnv_loader}")
set(_ffnv_stubs "/* Generated from ffnvcodec/dynlink_loader.h: never called. */\n")
set(_ffnv_partial_stubs "${_ffnv_stubs}")
foreach(_call IN LISTS _ffnv_required)
  string(REGEX REPLACE ".*\"([A-Za-z0-9_]+)\".*" "\\1" _sym "${_call}")
  set(_stub "__attribute__((visibility(\"default\"))) int ${_sym}(void) { return 1; }\n")
  if(NOT _sym MATCHES "^(cuCtxDestroy_v2|cuCtxPushCurrent_v2|cuCtxPopCurrent_v2|cuMemFree_v2)$")
    string(APPEND _ffnv_stubs "${_stub}")
  endif()
  if(NOT _sym STREQUAL "cuCtxDestroy_v2")
    string(APPEND _ffnv_partial_stubs "${_stub}")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fake_cuda_stubs.c CONTENT "${_ffnv_stubs}" @ONLY)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fake_cuda_partial_stubs.c
     CONTENT "${_ffnv_partial_stubs}" @ONLY)

add_library(fake_cuda_driver MODULE
  ${CMAKE_SOURCE_DIR}/tests/fakes/fake_cuda_driver.c
  ${CMAKE_CURRENT_BINARY_DIR}/fake_cuda_stubs.c)
add_library(fake_cuda_driver_partial MODULE ${CMAKE_CURRENT_BINARY_DIR}/fake_cuda_partial_stubs.c)

corvane_test(test_platform LABEL platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cuda_driver_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/shell_folders_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/system_info_test.cc
  DEPS platform)
add_dependencies(test_platform fake_cuda_driver fake_cuda_driver_partial)
target_link_libraries(test_platform PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(test_platform PRIVATE
  CORVANE_PLATFORM_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures"
  CORVANE_FAKE_CUDA_DRIVER="$<TARGET_FILE:fake_cuda_driver>"
  CORVANE_FAKE_CUDA_DRIVER_PARTIAL="$<TARGET_FILE:fake_cuda_driver_partial>")
