# The installed package: the library, the public headers, a CMake package
# (find_package(CorvaneRTC) -> CorvaneRTC::CorvaneRTC) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(CorvaneRTC INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS CorvaneRTC EXPORT CorvaneRTCTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/corvane
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

set(_corvane_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/CorvaneRTC)
install(EXPORT CorvaneRTCTargets NAMESPACE CorvaneRTC:: DESTINATION ${_corvane_cmake_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/CorvaneRTCConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/CorvaneRTCConfig.cmake
  INSTALL_DESTINATION ${_corvane_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/CorvaneRTCConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/CorvaneRTCConfig.cmake
  ${CMAKE_BINARY_DIR}/package/CorvaneRTCConfigVersion.cmake
  DESTINATION ${_corvane_cmake_dir})

# The prefix relative to the .pc file, so that the installed tree may move.
file(RELATIVE_PATH CORVANE_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/corvanertc.pc.in
  ${CMAKE_BINARY_DIR}/package/corvanertc.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/corvanertc.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
