# The link to the Internet (rtnetlink), wireless links and the suspend/resume
# signal (logind over the D-Bus system bus, sd-bus of libsystemd).
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/route_link.cc
  ${CMAKE_CURRENT_LIST_DIR}/sleep_signal.cc
  ${CMAKE_CURRENT_LIST_DIR}/wireless_link.cc)
target_link_libraries(platform PRIVATE PkgConfig::LIBSYSTEMD)
