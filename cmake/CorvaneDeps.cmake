# External libraries, all from Debian packages (see docs/dependencies.md).

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(jsoncpp CONFIG REQUIRED)
find_package(absl CONFIG REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
pkg_check_modules(USRSCTP REQUIRED IMPORTED_TARGET GLOBAL usrsctp)

find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(corvane_libyuv INTERFACE)
target_include_directories(corvane_libyuv SYSTEM INTERFACE ${LIBYUV_INCLUDE_DIR})
target_link_libraries(corvane_libyuv INTERFACE ${LIBYUV_LIBRARY})
add_library(Corvane::libyuv ALIAS corvane_libyuv)

if(CORVANE_TESTS)
  find_package(GTest REQUIRED)
endif()
if(CORVANE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
