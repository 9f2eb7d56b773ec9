# Relay ports, relay allocation and pooled sessions (with the TURN server double).
target_sources(test_p2p PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/turn_port_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/turn_allocation_test.cc
  ${CMAKE_SOURCE_DIR}/tests/fakes/turn_server.cc
  ${CMAKE_SOURCE_DIR}/tests/fakes/tls_forwarder.cc)
