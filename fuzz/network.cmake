corvane_fuzzer(fuzz_netlink
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/netlink_fuzzer.cc
  DEPS platform)
