# Compiler cache, warnings and sanitizers.

option(CORVANE_TEST_PCH "Precompile the outside headers of the test executables once" ON)
# Off by default: a build without it (release, ThreadSanitizer) still finds a
# library file that lacks an include of the standard library or jsoncpp.
option(CORVANE_LIBRARY_PCH "Precompile the outside headers of the libraries once" OFF)

find_program(CCACHE_PROGRAM ccache)
find_program(ENV_PROGRAM env)
if(CCACHE_PROGRAM AND ENV_PROGRAM)
  # Depend mode: ccache takes the headers from the compiler's dependency file
  # instead of running the preprocessor once more on every cache miss.
  set(_ccache_env CCACHE_DEPEND=1)
  if(CORVANE_TEST_PCH OR CORVANE_LIBRARY_PCH)
    # Units built on a precompiled header are cached only when ccache may
    # ignore the macros and time macros hidden in it.
    execute_process(COMMAND ${CCACHE_PROGRAM} --get-config sloppiness
      OUTPUT_VARIABLE _sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_sloppiness)
      string(APPEND _sloppiness ",")
    endif()
    list(APPEND _ccache_env "CCACHE_SLOPPINESS=${_sloppiness}pch_defines,time_macros")
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${ENV_PROGRAM} ${_ccache_env} ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ENV_PROGRAM} ${_ccache_env} ${CCACHE_PROGRAM})
elseif(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
# What ccache needs to cache the precompiled header and the units using it.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CORVANE_PCH_CACHE_FLAGS -Xclang -fno-pch-timestamp)
else()
  set(CORVANE_PCH_CACHE_FLAGS -fpch-preprocess)
endif()

# clang builds (sanitizer tests, fuzzing) link with lld: half the CPU time of
# the default linker on the instrumented test executables.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  find_program(CORVANE_LLD ld.lld)
  if(CORVANE_LLD)
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -fuse-ld=lld")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " -fuse-ld=lld")
    string(APPEND CMAKE_MODULE_LINKER_FLAGS " -fuse-ld=lld")
  endif()
endif()

# Warnings for project code only (applied per target by corvane_* helpers).
set(CORVANE_WARNINGS -Wall -Wextra)

if(CORVANE_SANITIZE)
  set(_san_flags "")
  foreach(s IN LISTS CORVANE_SANITIZE)
    list(APPEND _san_flags "-fsanitize=${s}")
  endforeach()
  list(JOIN _san_flags " " _san_flags_str)
  set(_san "${_san_flags_str} -fno-omit-frame-pointer")
  if(CORVANE_SANITIZE MATCHES "undefined")
    string(APPEND _san " -fno-sanitize-recover=undefined")
  endif()
  # Sanitizer builds exist to run the tests, and line tables (-g1) are all a
  # sanitizer report needs. ASan and UBSan builds compile without optimisation:
  # the checks and stacks stay complete, the instrumented code compiles in
  # about half the -O1 time, and the whole test run takes about a fifth longer.
  # ThreadSanitizer keeps -O1: every memory access it checks costs far more.
  # Release builds keep CMake's defaults.
  if(CORVANE_SANITIZE MATCHES "thread")
    set(_san_opt "-O1 -g1")
  else()
    set(_san_opt "-O0 -g1")
  endif()
  set(CORVANE_SANITIZE_OPT "${_san_opt}" CACHE STRING
    "Optimisation and debug flags of RelWithDebInfo sanitizer builds")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "${CORVANE_SANITIZE_OPT} -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CORVANE_SANITIZE_OPT} -DNDEBUG")
  # Test and benchmark programs run each of their own lines a handful of
  # times; under the sanitizers the optimiser took three quarters of a test
  # unit's compile time. The code under test keeps CORVANE_SANITIZE_OPT.
  set(CORVANE_SANITIZE_TEST_OPT "-O0" CACHE STRING
    "Optimisation of test and benchmark code in sanitizer builds")
  separate_arguments(CORVANE_TEST_OPT UNIX_COMMAND "${CORVANE_SANITIZE_TEST_OPT}")
  string(APPEND CMAKE_C_FLAGS " ${_san}")
  string(APPEND CMAKE_CXX_FLAGS " ${_san}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${_san}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${_san}")
endif()

if(CORVANE_TEST_HOOKS)
  add_compile_definitions(CORVANE_TEST_HOOKS=1)
endif()

# Fuzz builds instrument all project code for coverage; the fuzz targets add
# the libFuzzer driver themselves.
if(CORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVANE_FUZZ needs clang (CXX=clang++)")
  endif()
  string(APPEND CMAKE_C_FLAGS " -fsanitize=fuzzer-no-link,address,undefined")
  string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link,address,undefined")
endif()
