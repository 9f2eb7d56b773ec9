# Helpers every area uses to declare its targets.
#
# corvane_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   A static library of project code. The source root and include/ are on its
#   public include path, so headers are included by their path from the root
#   ("src/vexa/base/quill_basic_task_queue.h", "corvane/rtc_video.h").
#
# corvane_test(<name> LABEL <area> SOURCES ... [DEPS ...])
#   One GoogleTest executable per area; every test it holds carries the label.
#   Its main (tests/fakes/test_main.cc) gives each test process its own
#   configuration and data folders.
#
# corvane_benchmark(<name> SOURCES ... [DEPS ...])
# corvane_fuzzer(<name> SOURCES ... [DEPS ...])

# CORVANE_LIBRARY_UNITY_BATCH > 0 compiles the units of each library in
# batches of that many; 0 (the default) compiles every unit alone, as release
# builds do. In a batch a unit sees what the units before it keep local (a
# function that could win a later unit's overload resolution, a macro); the
# test `unity_batches` (scripts/check-unity-batches) fails on any such name,
# so batched and single-unit builds compile the same calls.
set(CORVANE_LIBRARY_UNITY_BATCH 0 CACHE STRING
  "Units per unity batch of the product libraries (0: every unit alone)")

function(corvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(CORVANE_LIBRARY_UNITY_BATCH GREATER 0)
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORVANE_LIBRARY_UNITY_BATCH})
    set_property(GLOBAL APPEND PROPERTY CORVANE_LIBRARY_TARGETS ${name})
  endif()
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} PUBLIC
    ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  if(CORVANE_LIBRARY_PCH)
    if(NOT TARGET corvane_library_pch)
      # Owns the precompiled header every library reuses; its one unit is empty.
      file(WRITE ${CMAKE_BINARY_DIR}/corvane_library_pch.cc "")
      add_library(corvane_library_pch OBJECT ${CMAKE_BINARY_DIR}/corvane_library_pch.cc)
      target_include_directories(corvane_library_pch PRIVATE
        ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
      target_compile_options(corvane_library_pch PRIVATE ${CORVANE_WARNINGS}
        ${CORVANE_PCH_CACHE_FLAGS})
      target_link_libraries(corvane_library_pch PRIVATE JsonCpp::JsonCpp)
      target_precompile_headers(corvane_library_pch PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/precompiled_library_headers.h>)
    endif()
    target_precompile_headers(${name} REUSE_FROM corvane_library_pch)
    target_compile_options(${name} PRIVATE ${CORVANE_PCH_CACHE_FLAGS})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# CORVANE_TEST_UNITY_BATCH > 0 compiles the units of each test executable in
# batches of that many: one compiler run parses the headers they share and
# emits their common inline code once. Product libraries keep one unit per
# file.
set(CORVANE_TEST_UNITY_BATCH 0 CACHE STRING
  "Units per unity batch of the test executables (0: every unit alone)")

function(corvane_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "corvane_test(${name}) needs a LABEL")
  endif()
  if(NOT TARGET corvane_test_main)
    # The shared main is compiled once, not once per test executable, and
    # owns the precompiled header every test executable reuses.
    add_library(corvane_test_main OBJECT ${CMAKE_SOURCE_DIR}/tests/fakes/test_main.cc)
    target_compile_options(corvane_test_main PRIVATE ${CORVANE_WARNINGS} ${CORVANE_TEST_OPT})
    target_link_libraries(corvane_test_main PUBLIC GTest::gtest GTest::gmock)
    # Compiled as the executables' own code is, so their units can use its
    # precompiled header.
    set_target_properties(corvane_test_main PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(corvane_test_main PRIVATE -fPIE)
    if(CORVANE_TEST_PCH)
      target_precompile_headers(corvane_test_main PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/tests/precompiled_test_headers.h>)
      target_compile_options(corvane_test_main PRIVATE ${CORVANE_PCH_CACHE_FLAGS})
    endif()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(CORVANE_TEST_UNITY_BATCH GREATER 0)
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORVANE_TEST_UNITY_BATCH})
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVANE_TEST_TARGETS ${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS} ${CORVANE_TEST_OPT})
  if(NOT CORVANE_SANITIZE MATCHES "thread")
    # Every test runs in its own process of a large instrumented executable;
    # linked at a fixed address it skips the loader's relative relocations
    # (about a million in the larger ones).
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  if(CORVANE_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM corvane_test_main)
    target_compile_options(${name} PRIVATE ${CORVANE_PCH_CACHE_FLAGS})
  endif()
  if(TARGET corvane_test_core)
    # Ahead of the area libraries: the project's code comes from the core.
    target_link_libraries(${name} PRIVATE corvane_test_core)
  endif()
  target_link_libraries(${name} PRIVATE corvane_test_main ${ARG_DEPS}
    GTest::gtest GTest::gmock Threads::Threads)
  # One ctest test per suite, listed when ctest runs (cmake/CorvaneTestSuites.cmake).
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${_include}" CONTENT
"set(CORVANE_SUITE_EXE [==[$<TARGET_FILE:${name}>]==])
set(CORVANE_SUITE_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(CORVANE_SUITE_LABEL [==[${ARG_LABEL}]==])
set(CORVANE_SUITE_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/CorvaneTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()

# corvane_test_units_alone(<file>...): called once all test executables
# exist. Shared doubles (tests/fakes) and the listed files (paths below tests/)
# stay out of the unity batches: several executables compile the doubles with
# the same flags, and the compiler cache serves the repeats; the listed files
# define helpers under the same names as a neighbour.
function(corvane_test_units_alone)
  list(TRANSFORM ARGN PREPEND "${CMAKE_SOURCE_DIR}/tests/")
  _corvane_units_alone(CORVANE_TEST_TARGETS "^${CMAKE_SOURCE_DIR}/tests/fakes/" ${ARGN})
endfunction()

# corvane_library_units_alone(<file>...): called once all libraries exist.
# The listed files (paths from the source root) stay out of the libraries'
# unity batches.
function(corvane_library_units_alone)
  list(TRANSFORM ARGN PREPEND "${CMAKE_SOURCE_DIR}/")
  _corvane_units_alone(CORVANE_LIBRARY_TARGETS "" ${ARGN})
endfunction()

# Keeps out of the unity batches of every target in the global list
# `targets_property` the listed absolute paths, and the sources whose path
# matches `pattern` when one is given.
function(_corvane_units_alone targets_property pattern)
  set(_alone ${ARGN})
  get_property(_targets GLOBAL PROPERTY ${targets_property})
  foreach(t IN LISTS _targets)
    get_target_property(_srcs ${t} SOURCES)
    get_target_property(_dir ${t} SOURCE_DIR)
    set(_listed "")
    foreach(src IN LISTS _srcs)
      get_filename_component(_abs "${src}" ABSOLUTE BASE_DIR "${_dir}")
      if(_abs IN_LIST _alone OR (pattern AND _abs MATCHES "${pattern}"))
        list(APPEND _listed "${_abs}")
      endif()
    endforeach()
    if(_listed)
      set_source_files_properties(${_listed} TARGET_DIRECTORY ${t}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(corvane_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS} ${CORVANE_TEST_OPT})
  if(TARGET corvane_test_core)
    target_link_libraries(${name} PRIVATE corvane_test_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

function(corvane_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# corvane_product_link(<lib>...): link these static libraries into libCorvaneRTC.so
function(corvane_product_link)
  set_property(GLOBAL APPEND PROPERTY CORVANE_PRODUCT_LIBS ${ARGN})
endfunction()

# corvane_product_sources(<file>...): sources compiled straight into libCorvaneRTC.so
# (the exported entry points).
function(corvane_product_sources)
  foreach(f IN LISTS ARGN)
    get_filename_component(abs ${f} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY CORVANE_PRODUCT_SOURCES ${abs})
  endforeach()
endfunction()

# corvane_include_fragments(): includes every *.cmake file of the current
# source folder in name order. An area's sources are listed in fragments
# (one per topic) that add to the area's targets with target_sources().
macro(corvane_include_fragments)
  file(GLOB _corvane_frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _corvane_frags)
  foreach(_frag IN LISTS _corvane_frags)
    include(${_frag})
  endforeach()
endmacro()

# corvane_area_library(<name> [DEPS ...]): the static library of an area whose
# sources come from the *.cmake fragments of the current folder. Nothing is
# declared while the folder has no fragment yet.
macro(corvane_area_library name)
  file(GLOB _corvane_area_frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  if(_corvane_area_frags)
    corvane_library(${name} ${ARGN})
    corvane_include_fragments()
    corvane_product_link(${name})
  endif()
endmacro()
