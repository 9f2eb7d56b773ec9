# Installs the build into a fresh prefix, then builds and runs a consumer
# against it twice: through find_package and through pkg-config.
# -D BUILD_DIR, SOURCE_DIR (tests/install), WORK_DIR, CXX, CXX_FLAGS
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(path include/corvane/rtc_video.h include/corvane/rtc_room.h)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "missing ${path}")
  endif()
endforeach()
file(GLOB_RECURSE configs ${prefix}/*/CorvaneRTCConfig.cmake)
file(GLOB_RECURSE pcs ${prefix}/*/corvanertc.pc)
if(NOT configs OR NOT pcs)
  message(FATAL_ERROR "package files missing: '${configs}' '${pcs}'")
endif()
list(GET pcs 0 pc)
get_filename_component(pc_dir ${pc} DIRECTORY)

# A moved prefix must still work: consumers only ever see the copy.
file(RENAME ${prefix} ${WORK_DIR}/moved)
set(prefix ${WORK_DIR}/moved)
string(REPLACE "${WORK_DIR}/prefix" "${prefix}" pc_dir "${pc_dir}")

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/cmake-consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer)
run(${WORK_DIR}/cmake-consumer/consumer)
if(NOT last_output MATCHES "consumer ok 3.45.114")
  message(FATAL_ERROR "find_package consumer said: ${last_output}")
endif()

# pkg-config
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs corvanertc)
string(STRIP "${last_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
set(rpath)
foreach(flag IN LISTS pc_flags)
  if(flag MATCHES "^-L(.*)")
    set(rpath "-Wl,-rpath,${CMAKE_MATCH_1}")
  endif()
endforeach()
run(${CXX} -std=c++17 ${extra} ${SOURCE_DIR}/consumer/consumer.cc ${pc_flags} ${rpath}
    -o ${WORK_DIR}/pc-consumer)
run(${WORK_DIR}/pc-consumer)
if(NOT last_output MATCHES "consumer ok 3.45.114")
  message(FATAL_ERROR "pkg-config consumer said: ${last_output}")
endif()
